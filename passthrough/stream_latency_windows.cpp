#include "passthrough/stream_latency.hpp"

namespace orvane {

// PortAudio's low defaults are its figures for interactive use; on Windows'
// MME they halve the high ones' delay (see docs/performance.md).
LatencyChoice platform_latency_choice() {
    return LatencyChoice::low;
}

}  // namespace orvane
