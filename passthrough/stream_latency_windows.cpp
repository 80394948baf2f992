#include "passthrough/stream_latency.hpp"

namespace orvane {

// Under Wine's MME the low defaults halved a bare PortAudio loop's steady
// delay, but it lost more of its sound at them than at the high ones in two
// of the three runs kept, and in the third neither lost any; orvane.exe was
// measured at the high ones only (docs/windows.md, "The delay on Windows",
// names the runs and their figures). Native Windows is still to measure.
LatencyChoice platform_latency_choice() {
    return LatencyChoice::high;
}

}  // namespace orvane
