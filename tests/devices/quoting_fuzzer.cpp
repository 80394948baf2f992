// libFuzzer target: the quoted form and the escaped name of any device name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "devices/quoting.hpp"
#include "devices/text.hpp"

namespace {

// Aborts instead of using assert, so the checks still hold when NDEBUG is defined; libFuzzer
// reports the abort as a crash.
void require(bool holds) {
    if (!holds) std::abort();
}

// Covers the C0 range, DEL and the C1 range up to U+009F.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Accepts lowercase digits only, so an escape written with uppercase hex fails the round trip.
int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    return -1;
}

// Reads a quoted form back into the characters it stands for.
std::optional<std::u32string> unquote(const std::u32string& quoted) {
    // The size check comes first: front() on an empty string is undefined, and a lone quote would
    // match itself as both ends.
    if (quoted.size() < 2 || quoted.front() != quoted.back()) return std::nullopt;
    const char32_t quote = quoted.front();
    if (quote != U'\'' && quote != U'"') return std::nullopt;
    std::u32string text;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        const char32_t c = quoted[i];
        if (c == quote) return std::nullopt;  // an unescaped quote inside
        if (c != U'\\') {
            text.push_back(c);
            continue;
        }
        // Steps onto the escaped character and rejects a backslash with only the closing quote
        // after it.
        if (++i + 1 > quoted.size() - 1) return std::nullopt;
        switch (const char32_t escaped = quoted[i]) {
            case U'n':
                text.push_back(U'\n');
                break;
            case U'r':
                text.push_back(U'\r');
                break;
            case U't':
                text.push_back(U'\t');
                break;
            case U'\\':
                text.push_back(U'\\');
                break;
            case U'x': {
                // Both digits must lie before the closing quote. In '\x1b', six characters long, i
                // is 2 and the last digit is at 4, just inside the quote at 5.
                if (i + 2 >= quoted.size() - 1) return std::nullopt;
                const int high = hex_value(quoted[i + 1]);
                const int low = hex_value(quoted[i + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                text.push_back(static_cast<char32_t>(high * 16 + low));
                i += 2;
                break;
            }
            default:
                // Only the enclosing quote may be escaped; the other kind must appear bare.
                if (escaped != quote) return std::nullopt;
                text.push_back(escaped);
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::u32string characters = orvane::decode_utf8_or_latin1(raw);

    // One line of printable text that reads back to the input.
    const std::string quoted = orvane::quoted_form(raw);
    const auto quoted_characters = orvane::decode_utf8(quoted);
    require(quoted_characters.has_value());
    for (char32_t c : *quoted_characters) require(!is_control(c));
    // An empty result from unquote never equals the characters, so a malformed quoted form fails
    // here too.
    require(unquote(*quoted_characters) == characters);

    // The escaped name holds no control character, and is the name itself
    // when the name held none.
    const std::string escaped = orvane::escape_controls(raw);
    // Strict decoding would be wrong here: input that is not UTF-8 and holds no control character
    // must come back byte for byte, so the escaped name may not be UTF-8 either.
    const auto escaped_characters = orvane::decode_utf8_or_latin1(escaped);
    bool had_control = false;
    for (char32_t c : characters) had_control = had_control || is_control(c);
    for (char32_t c : escaped_characters) require(!is_control(c));
    if (!had_control) require(escaped == raw);
    return 0;
}
