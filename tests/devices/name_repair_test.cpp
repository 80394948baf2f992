#include "devices/name_repair.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "devices/cp932_pair.hpp"
#include "devices/text.hpp"
#include "support/case_name.hpp"

namespace orvane {
namespace {

// Builds the UTF-8 text whose characters have the given code points, which
// is how a code-page-932 name arrives when each byte became one character.
std::string chars(std::u32string code_points) {
    return encode_utf8(code_points);
}

struct RepairCase {
    const char* what;
    std::string name;
    std::string expected;
};

// Test output names the case, not its bytes.
void PrintTo(const RepairCase& c, std::ostream* out) {
    *out << c.what;
}

class FixDeviceName : public testing::TestWithParam<RepairCase> {};

TEST_P(FixDeviceName, RepairsOrKeepsTheName) {
    EXPECT_EQ(fix_device_name(GetParam().name), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    CodePage932, FixDeviceName,
    testing::Values(
        RepairCase{"plain ASCII", "Microphone (USB Audio)", "Microphone (USB Audio)"},
        RepairCase{"backslash and tilde stay", "a\\b~c", "a\\b~c"}, RepairCase{"empty", "", ""},
        RepairCase{"katakana word for microphone", chars(U"\u0083\u007D\u0083\u0043\u0083\u004E"),
                   "\u30DE\u30A4\u30AF"},
        RepairCase{"already Japanese", "\u30DE\u30A4\u30AF", "\u30DE\u30A4\u30AF"},
        RepairCase{"mixed with a code point above U+00FF", chars(U"\u0083\u007D\u0100"),
                   chars(U"\u0083\u007D\u0100")},
        RepairCase{"registered sign is half-width katakana", "Studio\u00AE Mic",
                   "Studio\uFF6E Mic"},
        RepairCase{"lead byte cut off at the end", "Caf\u00E9", "Caf\u00E9"},
        RepairCase{"lead byte with a trail", "\u00E9s", "\u99F8"},
        RepairCase{"circled digit one", chars(U"\u0087\u0040"), "\u2460"},
        RepairCase{"unassigned pair keeps the whole name", chars(U"ab\u0085\u0040"),
                   chars(U"ab\u0085\u0040")},
        RepairCase{"lead byte followed by an invalid trail", chars(U"\u0083\u0020"),
                   chars(U"\u0083\u0020")},
        RepairCase{"windows-only single bytes", chars(U"\u0080\u00A0\u00FD\u00FE\u00FF"),
                   "\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
        RepairCase{"0x80 as a trail byte of a pair", chars(U"\u0083\u0080"), "\u30E0"},
        RepairCase{"0xA0 as a trail byte is part of a pair", chars(U"\u0088\u00A0"), "\u5516"},
        RepairCase{"invalid UTF-8 comes back as it was", "\xff\xfe", "\xff\xfe"}),
    testing_support::NamedAfterWhat());

// Where code page 932 differs from plain Shift_JIS, the platform's converter
// must read pairs as Windows does: the NEC and IBM extensions, and the
// full-width signs that Shift_JIS maps elsewhere.
TEST(DecodeCp932Pair, ReadsPairsAsWindowsDoes) {
    const struct {
        unsigned char lead, trail;
        char32_t expected;
    } pairs[] = {{0x81, 0x60, U'\uFF5E'}, {0x81, 0x5C, U'\u2015'}, {0x81, 0x7C, U'\uFF0D'},
                 {0x81, 0x91, U'\uFFE0'}, {0x81, 0xCA, U'\uFFE2'}, {0x87, 0x90, U'\u2252'},
                 {0xED, 0x40, U'\u7E8A'}, {0xFA, 0x40, U'\u2170'}, {0xFC, 0x4B, U'\u9ED1'}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(decode_cp932_pair(pair.lead, pair.trail), pair.expected)
            << std::hex << int{pair.lead} << ' ' << int{pair.trail};
    }
    EXPECT_EQ(decode_cp932_pair(0x85, 0x40), std::nullopt);  // unassigned
    EXPECT_EQ(decode_cp932_pair(0xEF, 0xFC), std::nullopt);
}

TEST(DecodeCp932, HalfWidthKatakanaRange) {
    EXPECT_EQ(decode_cp932("\xA1"), "\uFF61");
    EXPECT_EQ(decode_cp932("\xDF"), "\uFF9F");
}

}  // namespace
}  // namespace orvane
