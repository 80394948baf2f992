// What becomes of a stream whose read or write failed.
#pragma once

namespace orvane {

// True when such a stream is closed and its use of the audio system ended,
// as after a stop; false when both are left as they are for the rest of the
// process, so that a close that may never return cannot hold the audio
// system, and later streams count on the initialisation it keeps.
bool close_after_failure() noexcept;

}  // namespace orvane
