// The one turn at PortAudio that every use of the audio system holds.
#include "devices/audio_system.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/audio_environment.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing_support::AlsaHome;

// Time for the second use to get in, were nothing keeping it out: on a busy
// machine the check may miss a fault, never fail a sound build.
constexpr auto CHANCE_TO_GET_IN = 200ms;

class AudioSystemTurn : public testing::Test {
protected:
    AlsaHome home{"pcm.silence { type null }\n"};
    std::unique_ptr<AudioSystem> first = std::make_unique<AudioSystem>();
    std::atomic<bool> first_ended{false};

    void end_first() {
        first_ended = true;
        first.reset();
    }
};

TEST_F(AudioSystemTurn, UseOnAnotherThreadWaitsUntilTheFirstHasEnded) {
    std::atomic<bool> second_in{false};
    std::atomic<bool> first_had_ended{false};
    std::thread other([&] {
        AudioSystem second;
        first_had_ended = first_ended.load();
        second_in = true;
    });
    std::this_thread::sleep_for(CHANCE_TO_GET_IN);
    EXPECT_FALSE(second_in);
    end_first();
    other.join();
    EXPECT_TRUE(second_in);
    EXPECT_TRUE(first_had_ended);
}

// An abandoned use, as a worker left in a stuck call makes, still holds the
// turn; the use that waited is asked only once it is its turn, and when told
// not to go on, initialises nothing of its own.
TEST_F(AudioSystemTurn, UseToldNotToGoOnOnceItsTurnComesInitialisesNothing) {
    first->abandon();
    std::atomic<bool> asked{false};
    std::atomic<bool> asked_after_first_ended{false};
    std::atomic<bool> threw{false};
    std::thread other([&] {
        try {
            AudioSystem second(
                [&] {
                    asked_after_first_ended = first_ended.load();
                    asked = true;
                    return false;
                },
                10s);
        } catch (const AudioError&) {
            threw = true;
        }
    });
    std::this_thread::sleep_for(CHANCE_TO_GET_IN);
    EXPECT_FALSE(asked);
    end_first();
    other.join();
    EXPECT_TRUE(asked_after_first_ended);
    EXPECT_TRUE(threw);
    // The first was abandoned: PortAudio stays initialised once, by it.
    Pa_Terminate();
    EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized);
}

}  // namespace
}  // namespace orvane
