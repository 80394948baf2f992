/*
 * Runs each sample text through both quoted_form and escape_controls and compares the results with
 * fixed spellings. The two share their escapes for control characters, but only the quoted form
 * adds quotes and doubles backslashes, so an escaped name cannot always be read back
 * unambiguously.
 */
#include "devices/quoting.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/case_name.hpp"

namespace orvane {
namespace {

struct QuoteCase {
    const char* what;
    std::string text;
    std::string quoted;
    std::string controls_escaped;
};

// Test output names the case, not its bytes.
void PrintTo(const QuoteCase& c, std::ostream* out) {
    *out << c.what;
}

class Quoting : public testing::TestWithParam<QuoteCase> {};

TEST_P(Quoting, QuotedFormAndEscapedName) {
    EXPECT_EQ(quoted_form(GetParam().text), GetParam().quoted);
    EXPECT_EQ(escape_controls(GetParam().text), GetParam().controls_escaped);
}

// Single quotes enclose the text unless it holds a single quote and no double one; with both
// kinds, single quotes stay and the inner one is escaped. The NUL case passes its length, 5,
// because a string built from the bare literal would end at "nul". C1 controls are escaped by code
// point, so U+0085 gives \x85 and not its two UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Names, Quoting,
    testing::Values(QuoteCase{"plain", "Mic", "'Mic'", "Mic"}, QuoteCase{"empty", "", "''", ""},
                    QuoteCase{"single quote", "it's", "\"it's\"", "it's"},
                    QuoteCase{"double quotes", "say \"hi\"", "'say \"hi\"'", "say \"hi\""},
                    QuoteCase{"both quotes", "it's \"both\"", "'it\\'s \"both\"'", "it's \"both\""},
                    QuoteCase{"backslash", "C:\\dev", "'C:\\\\dev'", "C:\\dev"},
                    QuoteCase{"line breaks and tab", "a\nb\rc\td", "'a\\nb\\rc\\td'",
                              "a\\nb\\rc\\td"},
                    QuoteCase{"escape sequence", "\x1b[31mred", "'\\x1b[31mred'", "\\x1b[31mred"},
                    QuoteCase{"NUL", std::string("nul\0!", 5), "'nul\\x00!'", "nul\\x00!"},
                    QuoteCase{"DEL", "del\x7f", "'del\\x7f'", "del\\x7f"},
                    QuoteCase{"C1 controls", "c1\u0085\u009b", "'c1\\x85\\x9b'", "c1\\x85\\x9b"},
                    QuoteCase{"Japanese and accented", "\u30DE\u30A4\u30AF \u00E9",
                              "'\u30DE\u30A4\u30AF \u00E9'", "\u30DE\u30A4\u30AF \u00E9"}),
    testing_support::NamedAfterWhat());

}  // namespace
}  // namespace orvane
