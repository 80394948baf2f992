/*
 * Undoes a decoding that made one character of each code page 932 byte. fix_device_name narrows
 * the name's characters back to bytes and passes them to decode_cp932, which maps single bytes
 * itself and asks decode_cp932_pair for two-byte characters. One unreadable sequence rejects the
 * whole decoding, and the name is then returned as it came.
 */
#include "devices/name_repair.hpp"

#include <algorithm>

#include "devices/cp932_pair.hpp"
#include "devices/text.hpp"

namespace orvane {
namespace {

bool is_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Trail bytes overlap ASCII, 0x5C included, so a pair has to be consumed whole and never scanned
// byte by byte.
bool is_trail_byte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Single bytes that Windows decodes although they have no JIS meaning; iconv
// rejects them, and so does Windows' own converter when asked to report errors.
std::optional<char32_t> windows_single_byte(unsigned char byte) {
    // None of these values is a lead byte or half-width katakana, so testing them first takes
    // nothing from the later branches.
    switch (byte) {
        case 0x80:
            return U'\u0080';
        case 0xA0:
            return U'\uF8F0';
        case 0xFD:
            return U'\uF8F1';
        case 0xFE:
            return U'\uF8F2';
        case 0xFF:
            return U'\uF8F3';
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> decode_cp932(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++i;
        } else if (auto special = windows_single_byte(byte)) {
            append_utf8(out, *special);
            ++i;
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            // The two ranges run in parallel: 0xB1 lies 0x10 past 0xA1 and gives U+FF71.
            append_utf8(out, U'\uFF61' + (byte - 0xA1));  // half-width katakana
            ++i;
        } else if (is_lead_byte(byte)) {
            // A lead byte at the very end has no partner; this test also keeps the read of the
            // next byte in bounds.
            if (i + 1 >= bytes.size()) return std::nullopt;
            if (!is_trail_byte(static_cast<unsigned char>(bytes[i + 1]))) return std::nullopt;
            const auto character =
                decode_cp932_pair(byte, static_cast<unsigned char>(bytes[i + 1]));
            if (!character) return std::nullopt;
            append_utf8(out, *character);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string fix_device_name(std::string_view name) {
    try {
        const auto characters = decode_utf8(name);
        if (!characters) return std::string(name);
        // A character above U+00FF cannot stand for a single byte, so such a name was not damaged
        // this way.
        if (std::any_of(characters->begin(), characters->end(),
                        [](char32_t c) { return c > 0xFF; })) {
            return std::string(name);
        }
        // Each character fits one byte here: U+0083 U+0041 become 83 41, which code page 932 reads
        // as U+30A2.
        std::string bytes(characters->begin(), characters->end());  // ISO-8859-1
        if (auto repaired = decode_cp932(bytes)) return std::move(*repaired);
        return std::string(name);
    } catch (...) {
        // Out of memory is the only way here; the name as it came is the answer.
        return std::string(name);
    }
}

}  // namespace orvane
