// A bare PortAudio read-write loop on the default devices, the stream orvane
// opens (2 channels at 44100 Hz, in its blocks and sample format) with
// either of PortAudio's default latencies: the floor against which a
// latency choice is measured where the benchmark's Linux floor cannot run.
//   latency-loop low|high SECONDS
// Prints the stream's latencies as PortAudio reports them, its overflow
// and underflow counts, its first write and its longest read and write
// after that first block.
#include <portaudio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bare_loop.hpp"
#include "passthrough/stream_latency.hpp"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "low") != 0 && std::strcmp(argv[1], "high") != 0)) {
        std::fprintf(stderr, "usage: latency-loop low|high SECONDS\n");
        return 2;
    }
    const auto choice =
        std::strcmp(argv[1], "low") == 0 ? orvane::LatencyChoice::low : orvane::LatencyChoice::high;
    const double seconds = std::atof(argv[2]);
    if (Pa_Initialize() != paNoError) return 1;
    PaStream* stream =
        orvane::bench::start_default_duplex(44100, [&](const PaDeviceInfo& device, bool is_input) {
            return orvane::suggested_latency(device, is_input, choice);
        });
    if (stream == nullptr) return 1;
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto counts =
        orvane::bench::copy_blocks(stream, [&] { return std::chrono::steady_clock::now() < end; });
    std::printf(
        "input_ms %.3f output_ms %.3f overflows %ld underflows %ld first_write_ms %.1f "
        "longest_read_ms %.1f longest_write_ms %.1f\n",
        1000 * info->inputLatency, 1000 * info->outputLatency, counts.overflows, counts.underflows,
        1000 * counts.first_write.count(), 1000 * counts.longest_read.count(),
        1000 * counts.longest_write.count());
    std::fflush(stdout);
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    return 0;
}
