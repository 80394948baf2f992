// The floor's stream: PortAudio's blocking duplex stream on the default
// devices, as orvane opens it (2 channels, orvane's block size and sample
// format), and nothing but reads and writes.
#pragma once

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "passthrough/stream_shape.hpp"

namespace orvane::bench {

inline constexpr int loop_channels = 2;

struct LoopCounts {
    long overflows = 0;
    long underflows = 0;
    // The first block's write, which waits for the output to start taking
    // sound, stands against orvane's first-block allowance; the longest
    // read and write after it, against its block allowance.
    std::chrono::duration<double> first_write{0};
    std::chrono::duration<double> longest_read{0};
    std::chrono::duration<double> longest_write{0};
};

// The default devices' stream, started, at the suggested latency that
// `latency(device, is_input)` gives each direction; null where it cannot be.
template <class Latency>
PaStream* start_default_duplex(double sample_rate, Latency latency) {
    const PaDeviceIndex in = Pa_GetDefaultInputDevice();
    const PaDeviceIndex out = Pa_GetDefaultOutputDevice();
    if (in == paNoDevice || out == paNoDevice) return nullptr;
    const PaStreamParameters input{in, loop_channels, FORMAT, latency(*Pa_GetDeviceInfo(in), true),
                                   nullptr};
    const PaStreamParameters output{out, loop_channels, FORMAT,
                                    latency(*Pa_GetDeviceInfo(out), false), nullptr};
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, &input, &output, sample_rate, CHUNK, paClipOff, nullptr, nullptr) !=
        paNoError) {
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
    std::vector<Sample> block(CHUNK * loop_channels);
    LoopCounts counts;
    using clock = std::chrono::steady_clock;
    for (bool first = true; keep_going(); first = false) {
        const auto started = clock::now();
        if (Pa_ReadStream(stream, block.data(), CHUNK) == paInputOverflowed) {
            ++counts.overflows;
        }
        const auto read = clock::now();
        if (Pa_WriteStream(stream, block.data(), CHUNK) == paOutputUnderflowed) {
            ++counts.underflows;
        }
        if (first) {
            counts.first_write = clock::now() - read;
            continue;
        }
        counts.longest_read =
            std::max<std::chrono::duration<double>>(counts.longest_read, read - started);
        counts.longest_write =
            std::max<std::chrono::duration<double>>(counts.longest_write, clock::now() - read);
    }
    return counts;
}

}  // namespace orvane::bench
