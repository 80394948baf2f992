// Detached threads that end at once, started back to back with threads that
// use what each thread keeps of its own (thread-locals, a thrown exception).
#include "devices/detached_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

thread_local int kept_by_this_thread = 0;

TEST(DetachedThread, ThreadsThatEndAtOnceLeaveTheNextThreadsWhole) {
    // More busy threads than cores, so that a thread is often cut off on its
    // way out, where a record recycled too early is written to.
    std::atomic<bool> busy{true};
    std::vector<std::thread> spinners;
    for (unsigned k = 0; k <= std::thread::hardware_concurrency(); ++k) {
        spinners.emplace_back([&] {
            while (busy) {
            }
        });
    }
    std::atomic<int> ended{0};
    int rounds = 0;
    int stuck_at = -1;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until && stuck_at < 0) {
        start_detached([] {});
        start_detached([&] {
            try {
                throw std::runtime_error("taken");
            } catch (const std::runtime_error&) {
                ++kept_by_this_thread;
            }
            ++ended;
        });
        ++rounds;
        // Each thread's whole life is microseconds: 5 s is a stuck thread.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ended.load() < rounds && stuck_at < 0) {
            if (std::chrono::steady_clock::now() > deadline) stuck_at = rounds;
            std::this_thread::yield();
        }
    }
    busy = false;
    for (auto& spinner : spinners) spinner.join();
    // A stuck thread stays stuck: the process cannot end through a clean exit.
    if (stuck_at >= 0) {
        ADD_FAILURE() << "the thread of round " << stuck_at << " never ended";
        std::fflush(stdout);
        std::_Exit(1);
    }
    std::printf("%d rounds\n", rounds);
}

}  // namespace
}  // namespace orvane
