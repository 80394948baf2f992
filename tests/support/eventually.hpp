// Waiting in tests for what another thread does: a guard against hangs, not
// a measure of speed.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvane::testing_support {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orvane::testing_support
