// A bare PortAudio read-write loop on the default devices, the stream orvane
// opens (2 channels of 16-bit samples at 44100 Hz, 1024-frame blocks) with
// either of PortAudio's default latencies: the floor against which a
// latency choice is measured where the benchmark's Linux floor cannot run.
//   latency-loop low|high SECONDS
// Prints the stream's latencies as PortAudio reports them and its overflow
// and underflow counts.
#include <portaudio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    constexpr int channels = 2;
    constexpr unsigned long frames = 1024;
    const PaDeviceIndex in = Pa_GetDefaultInputDevice();
    const PaDeviceIndex out = Pa_GetDefaultOutputDevice();
    if (in == paNoDevice || out == paNoDevice) return 1;
    const PaStreamParameters input{in, channels, paInt16,
                                   orvane::suggested_latency(*Pa_GetDeviceInfo(in), true, choice),
                                   nullptr};
    const PaStreamParameters output{
        out, channels, paInt16, orvane::suggested_latency(*Pa_GetDeviceInfo(out), false, choice),
        nullptr};
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, &input, &output, 44100, frames, paClipOff, nullptr, nullptr) !=
            paNoError ||
        Pa_StartStream(stream) != paNoError) {
        return 1;
    }
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    std::vector<short> block(frames * channels);
    long overflows = 0;
    long underflows = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (Pa_ReadStream(stream, block.data(), frames) == paInputOverflowed) ++overflows;
        if (Pa_WriteStream(stream, block.data(), frames) == paOutputUnderflowed) ++underflows;
    }
    std::printf("input_ms %.3f output_ms %.3f overflows %ld underflows %ld\n",
                1000 * info->inputLatency, 1000 * info->outputLatency, overflows, underflows);
    std::fflush(stdout);
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    return 0;
}
