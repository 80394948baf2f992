/*
 * Picks one of PortAudio's four default latencies for a device, by direction and by the choice the
 * caller passes.
 */
#include "passthrough/stream_latency.hpp"

namespace orvane {

PaTime suggested_latency(const PaDeviceInfo& device, bool input, LatencyChoice choice) {
    if (choice == LatencyChoice::low) {
        return input ? device.defaultLowInputLatency : device.defaultLowOutputLatency;
    }
    return input ? device.defaultHighInputLatency : device.defaultHighOutputLatency;
}

}  // namespace orvane
