#include "passthrough/stream_latency.hpp"

namespace orvane {

// Under Wine's MME the low defaults halved the steady delay, but the whole
// program lost more than an eighth of its captured sound at them in most
// runs, and never at the high ones (docs/windows.md says which runs were
// kept). Native Windows is still to measure.
LatencyChoice platform_latency_choice() {
    return LatencyChoice::high;
}

}  // namespace orvane
