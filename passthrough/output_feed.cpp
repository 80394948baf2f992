#include "passthrough/output_feed.hpp"

#include <algorithm>
#include <vector>

#include "passthrough/stream_shape.hpp"

namespace orvane {

OutputFeed feed_output_until_input(PaStream* stream, int channels, long block_frames,
                                   long limit_frames) {
    const auto samples =
        static_cast<std::size_t>(block_frames) * static_cast<std::size_t>(channels);
    const std::vector<Sample> silence(samples);
    std::vector<Sample> stale(samples);
    OutputFeed feed;
    // More input than the output holds is not a packet of the capture's
    // own: it piled up while the output was not playing.
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    const long ahead =
        std::max(2 * block_frames, static_cast<long>(info->outputLatency * info->sampleRate));
    // Set by a write that found no room: it returned once the output had
    // played a buffer, so the output plays, and does not merely hold what
    // was queued (Wine leaves a stopped output's buffers queued for a
    // second and more). Input ready then came in while it played.
    bool settled = false;
    // Input found ahead is left out down to a block, and then looked at
    // again after the output has played: the capture hands its backlog
    // over as its buffers come free.
    bool behind = false;
    for (long fed = 0; fed + feed.frames_left_out < limit_frames;) {
        const long ready = Pa_GetStreamReadAvailable(stream);
        if (ready < 0) {
            feed.error = static_cast<PaError>(ready);
            feed.failed_reading = true;
            return feed;
        }
        behind = behind || ready >= ahead;
        if (behind && ready >= 2 * block_frames) {
            // An overflow only says more was lost before this block.
            if (const PaError read =
                    Pa_ReadStream(stream, stale.data(), static_cast<unsigned long>(block_frames));
                read != paNoError && read != paInputOverflowed) {
                feed.error = read;
                feed.failed_reading = true;
                return feed;
            }
            feed.frames_left_out += block_frames;
            settled = false;
            continue;
        }
        if (ready >= block_frames && settled) return feed;
        const long room = Pa_GetStreamWriteAvailable(stream);
        if (room < 0) {
            feed.error = static_cast<PaError>(room);
            return feed;
        }
        const PaError written =
            Pa_WriteStream(stream, silence.data(), static_cast<unsigned long>(block_frames));
        // An underflow means the output ran dry before this block.
        if (written != paNoError && written != paOutputUnderflowed) {
            feed.error = written;
            return feed;
        }
        settled = written == paNoError && room < block_frames;
        behind = behind && !settled;
        fed += block_frames;
    }
    return feed;
}

}  // namespace orvane
