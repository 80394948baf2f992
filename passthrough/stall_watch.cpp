#include "passthrough/stall_watch.hpp"

#include <utility>

#include "devices/detached_thread.hpp"
#include "passthrough/thread_name.hpp"

namespace orvane {

StallWatch::StallWatch(std::function<void(StreamStep)> on_stall) : on_stall_(std::move(on_stall)) {}

std::shared_ptr<StallWatch> StallWatch::start(std::function<void(StreamStep)> on_stall) {
    auto watch = std::make_shared<StallWatch>(std::move(on_stall));
    // Detached and sharing the watch: it may outlive a worker that is stuck.
    start_detached([watch] {
        name_this_thread("stall watch");
        watch->watch();
    });
    return watch;
}

bool StallWatch::expect(StreamStep step, clock::duration allowance) {
    bool earlier = false;
    {
        const std::lock_guard lock(mutex_);
        if (given_up_) return false;
        const clock::time_point deadline = clock::now() + allowance;
        // The watch sleeps until the deadline it last saw: a later one it
        // finds when it wakes, an earlier one only if woken for it.
        earlier = deadline < deadline_;
        deadline_ = deadline;
        step_ = step;
    }
    if (earlier) finished_or_changed_.notify_one();
    return true;
}

bool StallWatch::rest() {
    const std::lock_guard lock(mutex_);
    if (given_up_) return false;
    deadline_ = clock::time_point::max();
    return true;
}

bool StallWatch::finish() {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        if (given_up_) return false;
    }
    finished_or_changed_.notify_one();
    return true;
}

bool StallWatch::given_up() {
    const std::lock_guard lock(mutex_);
    return given_up_;
}

void StallWatch::watch() {
    std::unique_lock lock(mutex_);
    while (!finished_) {
        if (clock::now() >= deadline_) {
            given_up_ = true;
            const StreamStep step = step_;
            lock.unlock();
            on_stall_(step);
            return;
        }
        if (deadline_ == clock::time_point::max()) {
            finished_or_changed_.wait(lock);
        } else {
            finished_or_changed_.wait_until(lock, deadline_);
        }
    }
}

}  // namespace orvane
