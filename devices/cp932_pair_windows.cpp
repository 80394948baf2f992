#include <windows.h>

#include <array>

#include "devices/cp932_pair.hpp"

namespace orvane {

std::optional<char32_t> decode_cp932_pair(unsigned char lead, unsigned char trail) {
    constexpr UINT cp932 = 932;
    const std::array<char, 2> pair{static_cast<char>(lead), static_cast<char>(trail)};
    std::array<wchar_t, 4> wide{};
    // With MB_ERR_INVALID_CHARS an unassigned pair is an error, not U+30FB.
    const int written =
        MultiByteToWideChar(cp932, MB_ERR_INVALID_CHARS, pair.data(), static_cast<int>(pair.size()),
                            wide.data(), static_cast<int>(wide.size()));
    // Every character of the code page lies in the Basic Multilingual Plane.
    if (written != 1) return std::nullopt;
    return static_cast<char32_t>(wide[0]);
}

}  // namespace orvane
