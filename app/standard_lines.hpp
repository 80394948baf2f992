// The process's own lines on standard output and standard error, each stream
// handed on by a thread of its own, so that the window's thread never waits
// for them, and a stream that is held up keeps no line from the other.
#pragma once

#include <chrono>

#include "passthrough/lines.hpp"

namespace orvane {

// Made at the first call, after prepare_standard_streams, and never destroyed:
// a worker may hand it a line while the process ends.
Lines& standard_lines();

// Waits at most `allowance` until every line told so far has been written;
// false when some had not.
bool drain_standard_lines(std::chrono::steady_clock::duration allowance);

}  // namespace orvane
