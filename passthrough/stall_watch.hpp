// Watches a worker's calls into an audio stream from a thread of its own.
//
// Some audio layers never return from a call once their server has gone: a
// JACK stream waits for a period that will not come, and PulseAudio's ALSA
// plugin can deadlock inside its own locks. No call can make them return, so
// the watch gives such a worker up instead: it reports once, and the worker,
// should it ever come back, touches nothing shared but its turn at the audio
// system, which it lets go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orvane {

class StallWatch {
public:
    using clock = std::chrono::steady_clock;

    // Starts watching; `on_stall` runs once, on the watching thread, when a
    // call has taken longer than its allowance, and never after `finish`.
    static std::shared_ptr<StallWatch> start(std::function<void()> on_stall,
                                             clock::duration first_allowance);

    // Before each call into the stream: the call may take up to `allowance`.
    // False once the worker has been given up.
    bool expect(clock::duration allowance);

    // When the worker is done with the stream. False when it had been given
    // up, and so must not touch anything shared any more.
    bool finish();

    bool given_up();

    StallWatch(std::function<void()> on_stall, clock::duration first_allowance);
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

private:
    void watch();

    std::function<void()> on_stall_;
    std::mutex mutex_;
    std::condition_variable finished_or_changed_;
    clock::time_point deadline_;
    bool finished_ = false;
    bool given_up_ = false;
};

}  // namespace orvane
