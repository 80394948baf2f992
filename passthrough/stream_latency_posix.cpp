#include "passthrough/stream_latency.hpp"

namespace orvane {

// On JACK, ALSA and the desktop sound servers the high defaults passed
// through with no more breaks than a bare loop; the low ones broke more
// (see docs/performance.md).
LatencyChoice platform_latency_choice() {
    return LatencyChoice::high;
}

}  // namespace orvane
