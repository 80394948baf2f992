#include "devices/quoting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

struct QuoteCase {
    std::string text;
    std::string quoted;
    std::string controls_escaped;
};

class Quoting : public testing::TestWithParam<QuoteCase> {};

TEST_P(Quoting, QuotedFormAndEscapedName) {
    EXPECT_EQ(quoted_form(GetParam().text), GetParam().quoted);
    EXPECT_EQ(escape_controls(GetParam().text), GetParam().controls_escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Quoting,
    testing::Values(QuoteCase{"Mic", "'Mic'", "Mic"}, QuoteCase{"", "''", ""},
                    QuoteCase{"it's", "\"it's\"", "it's"},
                    QuoteCase{"say \"hi\"", "'say \"hi\"'", "say \"hi\""},
                    QuoteCase{"it's \"both\"", "'it\\'s \"both\"'", "it's \"both\""},
                    QuoteCase{"C:\\dev", "'C:\\\\dev'", "C:\\dev"},
                    QuoteCase{"a\nb\rc\td", "'a\\nb\\rc\\td'", "a\\nb\\rc\\td"},
                    QuoteCase{"\x1b[31mred", "'\\x1b[31mred'", "\\x1b[31mred"},
                    QuoteCase{std::string("nul\0!", 5), "'nul\\x00!'", "nul\\x00!"},
                    QuoteCase{"del\x7f", "'del\\x7f'", "del\\x7f"},
                    QuoteCase{"c1\u0085\u009b", "'c1\\x85\\x9b'", "c1\\x85\\x9b"},
                    QuoteCase{"\u30DE\u30A4\u30AF \u00E9", "'\u30DE\u30A4\u30AF \u00E9'",
                              "\u30DE\u30A4\u30AF \u00E9"}));

}  // namespace
}  // namespace orvane
