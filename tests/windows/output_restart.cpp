// orvane's stream held mid-stream for longer than its output's buffered
// sound, as a loaded host holds a program, HOLDS times a second apart: the
// output runs dry, and the driver starts it again on the next buffer, as
// slowly as at the start (Wine's stops it and waits for its server's new
// start), or at once. Every read and write after must go on; a device lost
// fails its call instead.
//   output-restart HOLD_MS HOLDS
// Prints the longest write after each hold, in milliseconds, on one line;
// exits 1 with the failed call's error, 2 on wrong arguments.
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/bare_loop.hpp"
#include "passthrough/passthrough.hpp"
#include "passthrough/stream_latency.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// Passes blocks through for `seconds`; the longest write's time, or the
// failed call's error.
PaError pass_blocks(PaStream* stream, double seconds, std::chrono::duration<double>& longest) {
    std::vector<orvane::Sample> block(orvane::CHUNK * orvane::bench::loop_channels);
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    while (clock_type::now() < end) {
        if (const PaError read = Pa_ReadStream(stream, block.data(), orvane::CHUNK);
            read != paNoError && read != paInputOverflowed) {
            return read;
        }
        const auto started = clock_type::now();
        if (const PaError written = Pa_WriteStream(stream, block.data(), orvane::CHUNK);
            written != paNoError && written != paOutputUnderflowed) {
            return written;
        }
        longest = std::max<std::chrono::duration<double>>(longest, clock_type::now() - started);
    }
    return paNoError;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: output-restart HOLD_MS HOLDS\n");
        return 2;
    }
    const auto hold = std::chrono::milliseconds(std::atoi(argv[1]));
    const int holds = std::atoi(argv[2]);
    if (Pa_Initialize() != paNoError) return 1;
    PaStream* stream =
        orvane::bench::start_default_duplex(44100, [](const PaDeviceInfo& device, bool input) {
            return orvane::suggested_latency(device, input, orvane::platform_latency_choice());
        });
    if (stream == nullptr) {
        std::fprintf(stderr, "the stream could not be opened and started\n");
        return 1;
    }
    const double block_allowance =
        std::chrono::duration<double>(orvane::Allowances{}.block).count();
    std::chrono::duration<double> before{0};
    // Past the start's own slow buffers first.
    if (const PaError error = pass_blocks(stream, 2.0, before); error != paNoError) {
        std::fprintf(stderr, "a call before the first hold failed: %s\n", Pa_GetErrorText(error));
        return 1;
    }
    for (int hold_number = 1; hold_number <= holds; ++hold_number) {
        std::this_thread::sleep_for(hold);
        std::chrono::duration<double> after{0};
        // A second of sound after a block's allowance, which a restart may take.
        if (const PaError error = pass_blocks(stream, 1.0 + block_allowance, after);
            error != paNoError) {
            std::fprintf(stderr, "a call after hold %d failed: %s\n", hold_number,
                         Pa_GetErrorText(error));
            return 1;
        }
        std::printf("%s%.0f", hold_number == 1 ? "" : " ", 1000 * after.count());
    }
    std::printf("\n");
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    return 0;
}
