// The floor for the pass-through's cost: the same PortAudio blocking duplex
// stream on the default devices, and nothing but reads and writes of its blocks.
// Runs for argv[1] seconds (or until SIGTERM) and prints its overflow and
// underflow counts, its stream's latencies as PortAudio reports them, and
// how long its stream took to shut down. argv[2], when
// given, is the suggested latency of both directions in seconds instead of
// the devices' default high latencies.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "bare_loop.hpp"

namespace {

volatile std::sig_atomic_t stopping = 0;
void stop(int) {
    stopping = 1;
}
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    std::signal(SIGTERM, stop);
    snd_lib_error_set_handler(quiet_alsa);
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
    if (Pa_Initialize() != paNoError) return 1;

    const bool latency_given = argc > 2;
    const double latency_seconds = latency_given ? std::atof(argv[2]) : 0.0;
    PaStream* stream =
        orvane::bench::start_default_duplex(48000, [&](const PaDeviceInfo& device, bool is_input) {
            if (latency_given) return latency_seconds;
            return is_input ? device.defaultHighInputLatency : device.defaultHighOutputLatency;
        });
    if (stream == nullptr) return 1;
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    const double input_ms = 1000 * info->inputLatency;
    const double output_ms = 1000 * info->outputLatency;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto counts = orvane::bench::copy_blocks(
        stream, [&] { return !stopping && std::chrono::steady_clock::now() < end; });
    // What any program must spend to end a stream in order: stop, close,
    // terminate.
    const auto shutting = std::chrono::steady_clock::now();
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    const std::chrono::duration<double, std::milli> shutdown =
        std::chrono::steady_clock::now() - shutting;
    std::printf("overflows %ld underflows %ld input_ms %.3f output_ms %.3f shutdown_ms %.3f\n",
                counts.overflows, counts.underflows, input_ms, output_ms, shutdown.count());
    return 0;
}
