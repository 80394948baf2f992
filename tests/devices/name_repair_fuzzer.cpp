// libFuzzer target: any bytes a driver may hand over as a device name, taken
// in and repaired.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devices/name_repair.hpp"
#include "devices/text.hpp"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);

    // The intake always gives valid UTF-8, and keeps valid UTF-8 as it was.
    const std::string text = orvane::text_from_audio_library(raw);
    const auto characters = orvane::decode_utf8(text);
    require(characters.has_value());
    if (orvane::decode_utf8(raw)) require(text == raw);

    // The repair gives back its input or valid UTF-8, and never touches a
    // name that holds a character above U+00FF.
    const std::string repaired = orvane::fix_device_name(text);
    require(orvane::decode_utf8(repaired).has_value());
    bool beyond_latin1 = false;
    for (char32_t c : *characters) beyond_latin1 = beyond_latin1 || c > 0xFF;
    if (beyond_latin1) require(repaired == text);
    if (repaired != text) {
        // A repair is the code-page-932 reading of exactly those bytes.
        const std::string bytes(characters->begin(), characters->end());
        require(orvane::decode_cp932(bytes) == repaired);
    }

    // Text that is not UTF-8 at all comes back as it was.
    if (!orvane::decode_utf8(raw)) require(orvane::fix_device_name(raw) == raw);
    return 0;
}
