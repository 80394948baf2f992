// How a duplex stream begins, before its first block of input.
#pragma once

namespace orvane {

// True when, until a whole block of input is ready, the stream keeps its
// output fed with silence, a block at a time, each write waiting for room
// as a block of sound would; false when the first read simply waits.
bool feed_output_until_input_starts() noexcept;

}  // namespace orvane
