// The one turn at PortAudio that every use of the audio system holds.
#include "devices/audio_system.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/audio_environment.hpp"
#include "support/eventually.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing_support::AlsaHome;
using testing_support::eventually;

// Time for the second use to get in, were nothing keeping it out: on a busy
// machine the check may miss a fault, never fail a sound build.
constexpr auto CHANCE_TO_GET_IN = 200ms;

// What the use on another thread saw. Shared with that thread, so that one
// that never comes back can be left behind while the test fails.
struct SecondUse {
    std::atomic<bool> first_ended{false};
    std::atomic<bool> asked{false};  // the use's question, once its turn had come
    std::atomic<bool> asked_after_first_ended{false};
    std::atomic<bool> in{false};  // initialised
    std::atomic<bool> in_after_first_ended{false};
    std::atomic<bool> refused{false};  // threw AudioError
    std::atomic<bool> done{false};
    std::string failure;  // any other exception's text, written before `done`
};

class AudioSystemTurn : public testing::Test {
protected:
    AlsaHome home{"pcm.silence { type null }\n"};
    std::unique_ptr<AudioSystem> first = std::make_unique<AudioSystem>();
    std::shared_ptr<SecondUse> second = std::make_shared<SecondUse>();

    // A second use of the audio system, made on a thread of its own.
    void start_second(std::function<void(SecondUse&)> use) {
        std::thread([second = second, use = std::move(use)] {
            try {
                use(*second);
            } catch (const AudioError&) {
                second->refused = true;
            } catch (const std::exception& e) {
                second->failure = e.what();
            }
            second->done = true;
        }).detach();
    }

    void end_first() {
        second->first_ended = true;
        first.reset();
    }
};

TEST_F(AudioSystemTurn, UseOnAnotherThreadWaitsUntilTheFirstHasEnded) {
    start_second([](SecondUse& seen) {
        const AudioSystem use;
        seen.in_after_first_ended = seen.first_ended.load();
        seen.in = true;
    });
    std::this_thread::sleep_for(CHANCE_TO_GET_IN);
    EXPECT_FALSE(second->in) << "the second use got in while the first still held the turn";
    end_first();
    ASSERT_TRUE(eventually([&] { return second->done.load(); }))
        << "the second use never came back once the first had ended";
    EXPECT_EQ(second->failure, "");
    EXPECT_FALSE(second->refused) << "the second use never got the turn the first let go";
    EXPECT_TRUE(second->in);
    EXPECT_TRUE(second->in_after_first_ended);
}

// An abandoned use, as a worker left in a stuck call makes, still holds the
// turn; the use that waited is asked only once it is its turn, and when told
// not to go on, initialises nothing of its own.
TEST_F(AudioSystemTurn, UseToldNotToGoOnOnceItsTurnComesInitialisesNothing) {
    first->abandon();
    start_second([](SecondUse& seen) {
        const AudioSystem use(
            [&] {
                seen.asked_after_first_ended = seen.first_ended.load();
                seen.asked = true;
                return false;
            },
            10s);
        seen.in = true;
    });
    std::this_thread::sleep_for(CHANCE_TO_GET_IN);
    EXPECT_FALSE(second->asked) << "the second use was asked while the first held the turn";
    end_first();
    ASSERT_TRUE(eventually([&] { return second->done.load(); }))
        << "the second use never came back once the first had ended";
    EXPECT_EQ(second->failure, "");
    EXPECT_TRUE(second->asked_after_first_ended);
    EXPECT_TRUE(second->refused);
    EXPECT_FALSE(second->in);
    // The first was abandoned: PortAudio stays initialised once, by it.
    Pa_Terminate();
    EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized);
}

}  // namespace
}  // namespace orvane
