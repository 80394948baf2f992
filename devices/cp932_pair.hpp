// The platform's own reading of one two-byte character of Windows code page
// 932: iconv on POSIX systems, Windows' code-page tables on Windows.
#pragma once

#include <optional>

namespace orvane {

// The character of the pair (lead, trail), or nothing when the code page has
// none assigned there. Never substitutes a replacement character.
std::optional<char32_t> decode_cp932_pair(unsigned char lead, unsigned char trail);

}  // namespace orvane
