// What a worker given up by the stall watch leaves on the error stream.
#pragma once

#include <string>

namespace orvane::testing_support {

inline const std::string STALL_REPORT =
    "orvane: pass-through failed: the audio device stopped answering; "
    "its stream is left behind\n";

}  // namespace orvane::testing_support
