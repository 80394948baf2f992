/*
 * Converts between UTF-8 and code points for device names. Decoding is all or nothing: one bad
 * sequence makes decode_utf8 return nothing, and decode_utf8_or_latin1 then reads the whole text
 * again, one character per byte. text_from_audio_library encodes that result, so it yields valid
 * UTF-8 whatever bytes come in.
 */
#include "devices/text.hpp"

namespace orvane {

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        char32_t cp = 0;
        // The smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is
        // rejected as overlong.
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
            minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // Checked before the loop so that bytes[i + k] stays in bounds when a sequence is cut
        // short.
        if (bytes.size() - i < static_cast<std::size_t>(length)) return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: for C3 A9, 0x03 becomes 0xC0 | 0x29, which is
            // U+00E9.
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += length;
    }
    return out;
}

// Makes no check of its own: a surrogate or a value above U+10FFFF would be written out as invalid
// UTF-8, so callers must pass valid code points.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // The lead byte carries the top four bits and the others six each: U+30A2 becomes E3 82
        // A2.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t cp : code_points) append_utf8(out, cp);
    return out;
}

std::u32string decode_utf8_or_latin1(std::string_view bytes) {
    if (auto decoded = decode_utf8(bytes)) return std::move(*decoded);
    std::u32string latin1;
    latin1.reserve(bytes.size());
    // Where char is signed, byte 0xE9 would widen to 0xFFFFFFE9 without the cast.
    for (char byte : bytes) latin1.push_back(static_cast<unsigned char>(byte));
    return latin1;
}

// A lone byte E9 is not valid UTF-8, is read as U+00E9 and comes back as C3 A9.
std::string text_from_audio_library(std::string_view raw) {
    return encode_utf8(decode_utf8_or_latin1(raw));
}

}  // namespace orvane
