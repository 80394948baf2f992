// Watches a worker's calls into an audio stream from a thread of its own.
//
// Some audio layers never return from a call once their server has gone: a
// JACK stream waits for a period that will not come, and PulseAudio's ALSA
// plugin can deadlock inside its own locks. No call can make them return, so
// the watch gives such a worker up instead: it reports once, and the worker,
// should it ever come back, goes on with nothing: it closes what it opened,
// within its turn at the audio system, and lets the turn go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "passthrough/block_stream.hpp"

namespace orvane {

class StallWatch {
public:
    using clock = std::chrono::steady_clock;

    // Starts watching, with nothing expected yet; `on_stall` runs once, on
    // the watching thread, with the step whose call took longer than its
    // allowance, and never after `finish`.
    static std::shared_ptr<StallWatch> start(std::function<void(StreamStep)> on_stall);

    // Before each call into the stream: the call, part of `step`, may take
    // up to `allowance` from now. False once the worker has been given up.
    bool expect(StreamStep step, clock::duration allowance);

    // Between calls, while the worker does something of its own that may
    // take long (writing a line): nothing is timed until the next `expect`.
    // False once the worker has been given up.
    bool rest();

    // When the worker is done with the stream. False when it had been given
    // up, and so must not touch anything shared any more.
    bool finish();

    bool given_up();

    explicit StallWatch(std::function<void(StreamStep)> on_stall);
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

private:
    void watch();

    std::function<void(StreamStep)> on_stall_;
    std::mutex mutex_;
    std::condition_variable finished_or_changed_;
    clock::time_point deadline_ = clock::time_point::max();
    StreamStep step_ = StreamStep::opening;
    bool finished_ = false;
    bool given_up_ = false;
};

}  // namespace orvane
