// The process's own lines on standard output and standard error, handed on by
// a thread of their own so that the window's thread never waits for them.
#pragma once

#include <chrono>

#include "passthrough/line_queue.hpp"

namespace orvane {

// Made at the first call, after prepare_standard_streams, and never destroyed:
// a worker may hand it a line while the process ends.
LineQueue& standard_lines();

}  // namespace orvane
