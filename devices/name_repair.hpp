// Repair of device names that an audio layer stored in Windows code page 932
// (Japanese) and handed over with every byte turned into one character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Decodes bytes as Windows code page 932 into UTF-8, or nothing when any
// sequence is malformed, cut short at the end or has no character assigned.
std::optional<std::string> decode_cp932(std::string_view bytes);

// Returns the code-page-932 reading of a name whose characters all lie in
// U+0000..U+00FF, and the name unchanged when there is no such reading.
// Never throws.
std::string fix_device_name(std::string_view name);

}  // namespace orvane
