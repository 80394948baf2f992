// How much sound a stream may hold on its way in and out: PortAudio's low or
// high default latencies, whichever measured best on the platform.
#pragma once

#include <portaudio.h>

namespace orvane {

enum class LatencyChoice { low, high };

// This platform's choice (a file per platform).
LatencyChoice platform_latency_choice();

// The latency to suggest for a stream on `device` in that direction.
PaTime suggested_latency(const PaDeviceInfo& device, bool input, LatencyChoice choice);

}  // namespace orvane
