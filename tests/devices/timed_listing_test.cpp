// The device listing waited for within its allowance, made small here.
#include "devices/timed_listing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// Beyond the allowance, the waiting thread's wake-up on a loaded machine.
constexpr auto WAKE_MARGIN = 1s;

std::atomic<bool> let_go{false};
std::atomic<bool> returned{false};

DeviceCatalogue listing_that_waits() {
    while (!let_go) std::this_thread::sleep_for(1ms);
    returned = true;
    return {{3, {"Mic", 1, 44100}}};
}

DeviceCatalogue listing_that_answers() {
    return {{0, {"USB Mic", 2, 48000}}};
}

DeviceCatalogue listing_that_fails() {
    throw std::runtime_error("could not count the audio devices");
}

TEST(TimedListing, ALayerThatDoesNotAnswerIsLeftAfterItsAllowance) {
    const auto allowance = 100ms;
    const auto asked = clock::now();
    const auto listed = list_within(listing_that_waits, allowance);
    const auto took = clock::now() - asked;
    // The listing goes on by itself; let go, it returns before the test ends.
    let_go = true;
    while (!returned) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(listed.has_value());
    EXPECT_GE(took, allowance);
    EXPECT_LE(took, allowance + WAKE_MARGIN);
}

TEST(TimedListing, AnAnswerOrAFailureWithinTheAllowanceIsPassedOn) {
    EXPECT_EQ(list_within(listing_that_answers, 20s), listing_that_answers());
    EXPECT_THROW(
        {
            try {
                list_within(listing_that_fails, 20s);
            } catch (const std::runtime_error& failure) {
                EXPECT_STREQ(failure.what(), "could not count the audio devices");
                throw;
            }
        },
        std::runtime_error);
}

}  // namespace
}  // namespace orvane
