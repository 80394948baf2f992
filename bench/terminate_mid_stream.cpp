// The bare loop on a thread of its own, on the stream orvane opens, and the
// process ended with TerminateProcess on itself after MS milliseconds, as
// orvane.exe ends at a close: what Wine's end of such a process does with no
// orvane code in it.
//   terminate-mid-stream MS
// Prints "streaming" once the loop's first block has passed, then ends with
// status 0; status 1 where the stream could not be opened and started.
#include <portaudio.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "bare_loop.hpp"
#include "devices/detached_thread.hpp"
#include "passthrough/stream_latency.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: terminate-mid-stream MS\n");
        return 2;
    }
    const DWORD ms = static_cast<DWORD>(std::atoi(argv[1]));
    if (Pa_Initialize() != paNoError) return 1;
    PaStream* stream =
        orvane::bench::start_default_duplex(44100, [](const PaDeviceInfo& device, bool is_input) {
            return orvane::suggested_latency(device, is_input, orvane::platform_latency_choice());
        });
    if (stream == nullptr) return 1;
    static std::atomic<bool> streaming{false};
    orvane::start_detached([stream] {
        orvane::bench::copy_blocks(stream, [calls = 0]() mutable {
            streaming = streaming || ++calls > 1;
            return true;
        });
    });
    Sleep(ms);
    if (streaming) std::printf("streaming\n");
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
