// The floor's stream: PortAudio's blocking duplex stream on the default
// devices, as orvane opens it (2 channels of 16-bit samples, 1024-frame
// blocks), and nothing but reads and writes.
#pragma once

#include <portaudio.h>

#include <vector>

namespace orvane::bench {

inline constexpr int loop_channels = 2;
inline constexpr unsigned long loop_frames = 1024;

struct LoopCounts {
    long overflows = 0;
    long underflows = 0;
};

// The default devices' stream, started, at the suggested latency that
// `latency(device, is_input)` gives each direction; null where it cannot be.
template <class Latency>
PaStream* start_default_duplex(double sample_rate, Latency latency) {
    const PaDeviceIndex in = Pa_GetDefaultInputDevice();
    const PaDeviceIndex out = Pa_GetDefaultOutputDevice();
    if (in == paNoDevice || out == paNoDevice) return nullptr;
    const PaStreamParameters input{in, loop_channels, paInt16, latency(*Pa_GetDeviceInfo(in), true),
                                   nullptr};
    const PaStreamParameters output{out, loop_channels, paInt16,
                                    latency(*Pa_GetDeviceInfo(out), false), nullptr};
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, &input, &output, sample_rate, loop_frames, paClipOff, nullptr,
                      nullptr) != paNoError) {
        return nullptr;
    }
    if (Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        return nullptr;
    }
    return stream;
}

// Reads a block and writes it back while `keep_going()`.
template <class KeepGoing>
LoopCounts copy_blocks(PaStream* stream, KeepGoing keep_going) {
    std::vector<short> block(loop_frames * loop_channels);
    LoopCounts counts;
    while (keep_going()) {
        if (Pa_ReadStream(stream, block.data(), loop_frames) == paInputOverflowed) {
            ++counts.overflows;
        }
        if (Pa_WriteStream(stream, block.data(), loop_frames) == paOutputUnderflowed) {
            ++counts.underflows;
        }
    }
    return counts;
}

}  // namespace orvane::bench
