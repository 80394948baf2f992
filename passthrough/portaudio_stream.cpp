#include "passthrough/portaudio_stream.hpp"

#include <string>

#include "devices/audio_system.hpp"
#include "passthrough/passthrough.hpp"
#include "passthrough/stream_latency.hpp"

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
    parameters.suggestedLatency = suggested_latency(*info, input, platform_latency_choice());
    parameters.hostApiSpecificStreamInfo = nullptr;
    return parameters;
}

class PortAudioDuplexStream final : public BlockStream {
public:
    explicit PortAudioDuplexStream(const DeviceParams& params) : channels_(params.channels) {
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

    // Blocking calls, as the stream itself waits: a device that stops
    // answering is the stall watch's business, not a reason to poll here.
    void read(std::span<std::int16_t> block) override {
        const PaError error = Pa_ReadStream(stream_, block.data(), frames(block.size()));
        // An overflow means frames were lost before this block; the block
        // itself is whole and is used as read.
        if (error != paNoError && error != paInputOverflowed) {
            throw AudioError("reading from the input device failed: " +
                             describe_audio_error(error));
        }
    }

    void write(std::span<const std::int16_t> block) override {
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

    AudioSystem audio_;  // first in, last out: the stream closes before termination
    PaStream* stream_ = nullptr;
    int channels_;
};

}  // namespace

std::unique_ptr<BlockStream> open_default_duplex_stream(const DeviceParams& params) {
    return std::make_unique<PortAudioDuplexStream>(params);
}

}  // namespace orvane
