/*
 * Renders names for log lines by decoding them to code points, escaping some and encoding the rest
 * as UTF-8. Bytes that are not valid UTF-8 are read as ISO-8859-1, so every input has a rendering.
 * Both public functions share the control escapes, but escape_controls leaves backslashes alone,
 * so its output cannot always be turned back into the name.
 */
#include "devices/quoting.hpp"

#include <algorithm>

#include "devices/text.hpp"

namespace orvane {
namespace {

// Covers U+0080 to U+009F as well, since terminals may obey those too; U+009B can open a control
// sequence.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Two digits are enough because is_control admits nothing above 0x9F: 0x1B becomes \x1b.
void append_hex_escape(std::string& out, char32_t c) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(digits[(c >> 4) & 0xF]);
    out.push_back(digits[c & 0xF]);
}

void append_control_escape(std::string& out, char32_t c) {
    switch (c) {
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        default:
            append_hex_escape(out, c);
            break;
    }
}

}  // namespace

std::string quoted_form(std::string_view text) {
    const std::u32string characters = decode_utf8_or_latin1(text);
    const bool has_single = characters.find(U'\'') != std::u32string::npos;
    const bool has_double = characters.find(U'"') != std::u32string::npos;
    // A text with both kinds of quote gets single quotes, and its own single quotes are escaped
    // below.
    const char32_t quote = (has_single && !has_double) ? U'"' : U'\'';

    std::string out;
    out.reserve(text.size() + 2);
    append_utf8(out, quote);
    for (char32_t c : characters) {
        if (c == U'\\' || c == quote) {
            out.push_back('\\');
            append_utf8(out, c);
        } else if (is_control(c)) {
            append_control_escape(out, c);
        } else {
            append_utf8(out, c);
        }
    }
    append_utf8(out, quote);
    return out;
}

std::string escape_controls(std::string_view text) {
    const std::u32string characters = decode_utf8_or_latin1(text);
    // Without controls the input bytes are returned directly, with no re-encoding.
    if (std::none_of(characters.begin(), characters.end(), is_control)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (char32_t c : characters) {
        if (is_control(c)) {
            append_control_escape(out, c);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace orvane
