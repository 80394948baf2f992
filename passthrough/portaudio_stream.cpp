#include "passthrough/portaudio_stream.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "devices/audio_system.hpp"
#include "passthrough/failed_stream.hpp"
#include "passthrough/output_feed.hpp"
#include "passthrough/passthrough.hpp"
#include "passthrough/stream_latency.hpp"
#include "passthrough/stream_shape.hpp"
#include "passthrough/stream_start.hpp"

namespace orvane {
namespace {

PaStreamParameters default_device_parameters(PaDeviceIndex device, const PaDeviceInfo& info,
                                             int channels, bool input) {
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = channels;
    parameters.sampleFormat = FORMAT;
    parameters.suggestedLatency = suggested_latency(info, input, platform_latency_choice());
    parameters.hostApiSpecificStreamInfo = nullptr;
    return parameters;
}

class PortAudioDuplexStream final : public BlockStream {
public:
    // Initialising, opening and starting may each stall; after each, the
    // stream asks before it goes on. A failure is told before the cleanup
    // that ends the use of PortAudio, which may block.
    PortAudioDuplexStream(const DeviceParams& params, StreamHooks hooks)
        : hooks_(std::move(hooks)),
          audio_([this] { return may_call(StreamStep::opening); }, hooks_.turn_allowance),
          channels_(params.channels),
          sample_rate_(params.sample_rate) {
        go_on_or_leave();
        keep_initialised_while_jack_is_used();
        const std::string at = " at " + std::to_string(params.channels) + " channels and " +
                               std::to_string(params.sample_rate) + " Hz";
        const PaDeviceIndex input_device = Pa_GetDefaultInputDevice();
        if (input_device == paNoDevice) leave(AudioError("there is no default input device"));
        const PaDeviceIndex output_device = Pa_GetDefaultOutputDevice();
        if (output_device == paNoDevice) leave(AudioError("there is no default output device"));
        const PaStreamParameters input = default_device_parameters(
            input_device, info_of(input_device, "input"), params.channels, true);
        const PaStreamParameters output = default_device_parameters(
            output_device, info_of(output_device, "output"), params.channels, false);

        const PaError opened = Pa_OpenStream(&stream_, &input, &output, params.sample_rate, CHUNK,
                                             paClipOff, nullptr, nullptr);
        if (opened != paNoError) stream_ = nullptr;
        go_on_or_leave();
        if (opened != paNoError) {
            leave(AudioError("the stream could not be opened" + at + ": " +
                             describe_audio_error(opened)));
        }
        const PaError started = Pa_StartStream(stream_);
        go_on_or_leave();
        if (started != paNoError) {
            const AudioError report("the stream could not be started" + at + ": " +
                                    describe_audio_error(started));
            hooks_.report(report.what());
            if (may_call(StreamStep::closing)) Pa_CloseStream(stream_);
            stream_ = nullptr;
            leave_told(report);
        }
    }

    ~PortAudioDuplexStream() override { close_and_end_use(); }

    PortAudioDuplexStream(const PortAudioDuplexStream&) = delete;
    PortAudioDuplexStream& operator=(const PortAudioDuplexStream&) = delete;

    // Blocking calls, as the stream itself waits: a device that stops
    // answering is the stall watch's business, not a reason to poll here.
    void read(std::span<Sample> block) override {
        if (!reading_begun_) {
            reading_begun_ = true;
            if (feed_output_until_input_starts()) feed_output_until_input(block.size());
        }
        const PaError error = Pa_ReadStream(stream_, block.data(), frames(block.size()));
        // An overflow means frames were lost before this block; the block
        // itself is whole and is used as read.
        if (error != paNoError && error != paInputOverflowed) {
            throw failure("reading from the input device failed", error);
        }
    }

    void write(std::span<const Sample> block) override {
        const PaError error = Pa_WriteStream(stream_, block.data(), frames(block.size()));
        // An underflow means the output ran dry before this block came; the
        // block is simply played late.
        if (error != paNoError && error != paOutputUnderflowed) {
            throw failure("writing to the output device failed", error);
        }
    }

    void stop() override {
        if (const PaError error = Pa_StopStream(stream_); error != paNoError) {
            throw failure("the stream could not be stopped", error);
        }
    }

private:
    bool may_call(StreamStep step) { return hooks_.may_call(step); }

    // Silence until the input begins, for at most as long as the stall
    // watch lets a first read take by default: an input that never starts
    // leaves the read waiting, as without the feed.
    void feed_output_until_input(std::size_t samples) {
        const auto limit = std::chrono::duration<double>(Allowances{}.first_block).count();
        const OutputFeed feed =
            orvane::feed_output_until_input(stream_, channels_, static_cast<long>(frames(samples)),
                                            static_cast<long>(limit * sample_rate_));
        if (feed.error == paNoError) return;
        throw failure(feed.failed_reading ? "reading from the input device failed"
                                          : "writing to the output device failed",
                      feed.error);
    }

    // Throws once the worker has been given up; the unwinding closes what
    // was opened and ends the use of PortAudio, as far as the hooks allow.
    void go_on_or_leave() {
        if (may_call(StreamStep::opening)) return;
        if (stream_ != nullptr && may_call(StreamStep::closing)) Pa_CloseStream(stream_);
        if (!may_call(StreamStep::closing)) audio_.abandon();
        throw AudioError("the audio device stopped answering");
    }

    // Tells `report` and throws it out of the constructor, whose unwinding
    // ends the use of PortAudio, unless the worker has been given up
    // meanwhile.
    [[noreturn]] void leave(const AudioError& report) {
        hooks_.report(report.what());
        leave_told(report);
    }

    [[noreturn]] void leave_told(const AudioError& report) {
        if (!may_call(StreamStep::closing)) audio_.abandon();
        throw report;
    }

    const PaDeviceInfo& info_of(PaDeviceIndex device, const char* direction) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (info == nullptr) {
            leave(AudioError(std::string("could not read the information of the default ") +
                             direction + " device"));
        }
        return *info;
    }

    // The error's own text, read at once: the call has returned and the
    // turn is still this stream's.
    AudioError failure(const std::string& what, PaError error) {
        failed_ = true;
        return AudioError(what + ": " + describe_audio_error(error));
    }

    // Closing an active stream discards what is pending, as an abort does.
    // Each step is asked for; a failed stream is left as it is where closing
    // it may never return.
    void close_and_end_use() noexcept {
        if (stream_ != nullptr) {
            if (!may_call(StreamStep::closing) || (failed_ && !close_after_failure())) {
                audio_.abandon();
                return;
            }
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
        if (!may_call(StreamStep::closing)) audio_.abandon();
    }

    unsigned long frames(std::size_t samples) const {
        return static_cast<unsigned long>(samples / static_cast<std::size_t>(channels_));
    }

    StreamHooks hooks_;
    AudioSystem audio_;  // the stream closes before this use of the audio system ends
    PaStream* stream_ = nullptr;
    int channels_;
    int sample_rate_;
    bool reading_begun_ = false;
    bool failed_ = false;  // a read or write failed
};

}  // namespace

std::unique_ptr<BlockStream> open_default_duplex_stream(const DeviceParams& params,
                                                        StreamHooks hooks) {
    return std::make_unique<PortAudioDuplexStream>(params, std::move(hooks));
}

}  // namespace orvane
