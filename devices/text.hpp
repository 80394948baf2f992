// Small UTF-8 helpers shared by the name intake, the name repair and the
// diagnostic lines. Text is UTF-8 in std::string; code points are char32_t.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Strict UTF-8 decoding: overlong forms, surrogates and values above
// U+10FFFF are rejected, so a result always encodes back to the same bytes.
std::optional<std::u32string> decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view code_points);

// The intake rule for text handed over by the audio library: valid UTF-8 is
// taken as it is, anything else is read one byte per character (ISO-8859-1).
std::u32string decode_utf8_or_latin1(std::string_view bytes);
std::string text_from_audio_library(std::string_view raw);

}  // namespace orvane
