#include "passthrough/stream_latency.hpp"

namespace orvane {

// The devices' high defaults: a blocking loop keeps about one period
// queued, the only slack there is (see docs/performance.md).
LatencyChoice platform_latency_choice() {
    return LatencyChoice::high;
}

}  // namespace orvane
