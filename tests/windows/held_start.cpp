// orvane's stream held while it feeds its output silence before the first
// block of input, for longer than the output's buffered sound, as a loaded
// host holds a program: the output runs dry, and while the driver starts it
// again (Wine's does so as slowly as at the start) the input piles up. Then
// blocks are passed through for SECONDS, as orvane's worker passes them.
//   held-start HOLD_MS SECONDS
// Prints the frames of input left out before the first block; exits 1 with
// the failed call's error, 2 on wrong arguments.
#include <portaudio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/bare_loop.hpp"
#include "passthrough/output_feed.hpp"
#include "passthrough/passthrough.hpp"
#include "passthrough/stream_latency.hpp"

namespace {

constexpr long block_frames = orvane::CHUNK;
constexpr double sample_rate = 44100;
// The feed's own first writes, before the hold: the output has started.
constexpr int writes_before_hold = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: held-start HOLD_MS SECONDS\n");
        return 2;
    }
    const auto hold = std::chrono::milliseconds(std::atoi(argv[1]));
    const double seconds = std::atof(argv[2]);
    if (Pa_Initialize() != paNoError) return 1;
    PaStream* stream = orvane::bench::start_default_duplex(
        sample_rate, [](const PaDeviceInfo& device, bool input) {
            return orvane::suggested_latency(device, input, orvane::platform_latency_choice());
        });
    if (stream == nullptr) {
        std::fprintf(stderr, "the stream could not be opened and started\n");
        return 1;
    }
    const std::vector<orvane::Sample> silence(block_frames * orvane::bench::loop_channels);
    for (int written = 0; written < writes_before_hold; ++written) {
        if (const PaError error = Pa_WriteStream(stream, silence.data(), block_frames);
            error != paNoError && error != paOutputUnderflowed) {
            std::fprintf(stderr, "a silent write failed: %s\n", Pa_GetErrorText(error));
            return 1;
        }
    }
    std::this_thread::sleep_for(hold);
    const double limit = std::chrono::duration<double>(orvane::Allowances{}.first_block).count();
    const orvane::OutputFeed feed = orvane::feed_output_until_input(
        stream, orvane::bench::loop_channels, block_frames, static_cast<long>(limit * sample_rate));
    if (feed.error != paNoError) {
        std::fprintf(stderr, "the feed failed: %s\n", Pa_GetErrorText(feed.error));
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    orvane::bench::copy_blocks(stream, [&] { return std::chrono::steady_clock::now() < end; });
    std::printf("%ld\n", feed.frames_left_out);
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    return 0;
}
