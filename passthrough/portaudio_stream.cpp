#include "passthrough/portaudio_stream.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "devices/audio_system.hpp"
#include "passthrough/passthrough.hpp"

namespace orvane {
namespace {

PaStreamParameters default_device_parameters(PaDeviceIndex device, int channels, bool input) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr) {
        throw AudioError(std::string("could not read the information of the default ") +
                         (input ? "input" : "output") + " device");
    }
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = channels;
    parameters.sampleFormat = FORMAT;
    // The high latencies are the ones a default stream asks for: reliable
    // playback over the shortest delay.
    parameters.suggestedLatency =
        input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
    parameters.hostApiSpecificStreamInfo = nullptr;
    return parameters;
}

// A device that delivers or takes nothing for this long has gone away: a JACK
// server that died, for one, leaves a blocking read waiting forever.
constexpr std::chrono::seconds STALL_LIMIT{2};
constexpr std::chrono::milliseconds SHORTEST_PAUSE{1};

class PortAudioDuplexStream final : public BlockStream {
public:
    explicit PortAudioDuplexStream(const DeviceParams& params)
        : channels_(params.channels), sample_rate_(params.sample_rate) {
        keep_initialised_while_jack_is_used();
        const std::string at = " at " + std::to_string(params.channels) + " channels and " +
                               std::to_string(params.sample_rate) + " Hz";
        const PaDeviceIndex input_device = Pa_GetDefaultInputDevice();
        if (input_device == paNoDevice) throw AudioError("there is no default input device");
        const PaDeviceIndex output_device = Pa_GetDefaultOutputDevice();
        if (output_device == paNoDevice) throw AudioError("there is no default output device");
        const PaStreamParameters input =
            default_device_parameters(input_device, params.channels, true);
        const PaStreamParameters output =
            default_device_parameters(output_device, params.channels, false);

        if (const PaError error = Pa_OpenStream(&stream_, &input, &output, params.sample_rate,
                                                CHUNK, paClipOff, nullptr, nullptr);
            error != paNoError) {
            stream_ = nullptr;
            throw AudioError("the stream could not be opened" + at + ": " +
                             describe_audio_error(error));
        }
        if (const PaError error = Pa_StartStream(stream_); error != paNoError) {
            Pa_CloseStream(stream_);
            throw AudioError("the stream could not be started" + at + ": " +
                             describe_audio_error(error));
        }
    }

    ~PortAudioDuplexStream() override {
        // Closing an active stream discards what is pending, as an abort does.
        if (stream_ != nullptr) Pa_CloseStream(stream_);
    }

    PortAudioDuplexStream(const PortAudioDuplexStream&) = delete;
    PortAudioDuplexStream& operator=(const PortAudioDuplexStream&) = delete;

    void read(std::span<std::int16_t> block) override {
        wait_until_ready(Pa_GetStreamReadAvailable, frames(block.size()),
                         "the input device delivered nothing for 2 seconds", next_input_);
        const PaError error = Pa_ReadStream(stream_, block.data(), frames(block.size()));
        // An overflow means frames were lost before this block; the block
        // itself is whole and is used as read.
        if (error != paNoError && error != paInputOverflowed) {
            throw AudioError("reading from the input device failed: " +
                             describe_audio_error(error));
        }
    }

    void write(std::span<const std::int16_t> block) override {
        wait_until_ready(Pa_GetStreamWriteAvailable, frames(block.size()),
                         "the output device took nothing for 2 seconds", next_output_);
        const PaError error = Pa_WriteStream(stream_, block.data(), frames(block.size()));
        // An underflow means the output ran dry before this block came; the
        // block is simply played late.
        if (error != paNoError && error != paOutputUnderflowed) {
            throw AudioError("writing to the output device failed: " + describe_audio_error(error));
        }
    }

    void stop() override {
        if (const PaError error = Pa_StopStream(stream_); error != paNoError) {
            throw AudioError("the stream could not be stopped: " + describe_audio_error(error));
        }
    }

private:
    unsigned long frames(std::size_t samples) const {
        return static_cast<unsigned long>(samples / static_cast<std::size_t>(channels_));
    }

    using clock = std::chrono::steady_clock;
    using seconds = std::chrono::duration<double>;

    // Waits, as the blocking call would, until `wanted` frames can be moved
    // at once, but gives up when the device makes no progress at all.
    //
    // Devices hand frames over a period at a time. Once an arrival has been
    // seen, the next one is expected a block later: the wait sleeps until
    // just before it, then looks in short steps. Before that, or when the
    // expectation fails, it sleeps half of what remains, and half of that
    // again: late by at most half a period, which still leaves the block
    // time to be played in the next one.
    void wait_until_ready(signed long (*available)(PaStream*), unsigned long wanted,
                          const char* stalled, clock::time_point& next_arrival) const {
        auto deadline = clock::now() + STALL_LIMIT;
        signed long seen = 0;
        seconds pause{0};
        for (bool waited = false;; waited = true) {
            const signed long ready = available(stream_);
            if (ready < 0) {
                throw AudioError("the stream failed: " +
                                 describe_audio_error(static_cast<PaError>(ready)));
            }
            const auto now = clock::now();
            const seconds block(static_cast<double>(wanted) / sample_rate_);
            if (static_cast<unsigned long>(ready) >= wanted) {
                if (waited) next_arrival = now + std::chrono::duration_cast<clock::duration>(block);
                return;
            }
            if (ready > seen || !waited) {
                deadline = now + STALL_LIMIT;
                pause = block * (static_cast<double>(wanted - static_cast<unsigned long>(ready)) /
                                 static_cast<double>(wanted));
            }
            seen = ready;
            if (now > deadline) throw AudioError(stalled);
            if (!waited && next_arrival - now > 2 * SHORTEST_PAUSE) {
                std::this_thread::sleep_for(next_arrival - now - SHORTEST_PAUSE);
                pause = 2 * SHORTEST_PAUSE;  // then short steps
                continue;
            }
            pause = std::max<seconds>(pause / 2, SHORTEST_PAUSE);
            std::this_thread::sleep_for(pause);
        }
    }

    AudioSystem audio_;  // first in, last out: the stream closes before termination
    PaStream* stream_ = nullptr;
    int channels_;
    int sample_rate_;
    clock::time_point next_input_{};  // when the next input block is expected
    clock::time_point next_output_{};
};

}  // namespace

std::unique_ptr<BlockStream> open_default_duplex_stream(const DeviceParams& params) {
    return std::make_unique<PortAudioDuplexStream>(params);
}

}  // namespace orvane
