#include "passthrough/stream_latency.hpp"

namespace orvane {

// Measured under Wine's MME: the low defaults halve the steady delay (116
// against 232 ms) with no break either way, but the whole program lost more
// than an eighth of its captured sound at them in most runs, and never at
// the high ones (see docs/windows.md). Native Windows is still to measure.
LatencyChoice platform_latency_choice() {
    return LatencyChoice::high;
}

}  // namespace orvane
