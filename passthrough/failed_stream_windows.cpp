#include "passthrough/failed_stream.hpp"

namespace orvane {

// A microphone pulled out is the common failure on Windows: closing the
// stream and ending the use of PortAudio lets the next press read the
// devices afresh (PortAudio reads them at its initialisation only) and find
// the one plugged in again, or the new default. A close that does not return
// is given up as any other step.
bool close_after_failure() noexcept {
    return true;
}

}  // namespace orvane
