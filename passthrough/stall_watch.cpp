#include "passthrough/stall_watch.hpp"

#include <thread>
#include <utility>

#include "passthrough/thread_name.hpp"

namespace orvane {

StallWatch::StallWatch(std::function<void()> on_stall, clock::duration first_allowance)
    : on_stall_(std::move(on_stall)), deadline_(clock::now() + first_allowance) {}

std::shared_ptr<StallWatch> StallWatch::start(std::function<void()> on_stall,
                                              clock::duration first_allowance) {
    auto watch = std::make_shared<StallWatch>(std::move(on_stall), first_allowance);
    // Detached and sharing the watch: it may outlive a worker that is stuck.
    std::thread([watch] {
        name_this_thread("stall watch");
        watch->watch();
    }).detach();
    return watch;
}

bool StallWatch::expect(clock::duration allowance) {
    const std::lock_guard lock(mutex_);
    if (given_up_) return false;
    // A later deadline needs no wake-up: the watch looks again at the old one.
    deadline_ = clock::now() + allowance;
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
            lock.unlock();
            on_stall_();
            return;
        }
        finished_or_changed_.wait_until(lock, deadline_);
    }
}

}  // namespace orvane
