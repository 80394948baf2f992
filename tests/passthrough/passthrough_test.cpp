// The toggle and the worker against a scripted stream, for the paths a real
// device cannot be made to take on demand.
#include "passthrough/passthrough.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/eventually.hpp"
#include "support/stall_report.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

// Waits a short while exactly: a sleep shorter than the system's timer tick
// (a millisecond or more on Windows) may not wait at all.
void pause_for(std::chrono::microseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) std::this_thread::yield();
}

// What the scripted streams saw, shared with the test.
struct Script {
    std::atomic<int> opened{0};
    std::atomic<int> alive{0};  // streams open right now
    std::atomic<int> most_alive{0};
    std::atomic<int> stopped{0};
    std::atomic<int> left_behind{0};  // streams whose closing was refused
    // Calls into a stream after its stuck read came back: a given-up
    // worker must make none, and its stream must not close itself.
    std::atomic<int> calls_after_hang{0};
    std::atomic<int> fail_read_at{-1};  // block number whose read fails
    std::atomic<int> fail_write_at{-1};
    std::atomic<bool> fail_open{false};
    std::atomic<int> hang_read_at{-1};              // block number whose read never returns...
    std::atomic<bool> release_hang{false};          // ...until this is set,
    std::atomic<bool> hang_ends_in_failure{false};  // and then fails
    std::atomic<std::chrono::microseconds::rep> read_pause_us{0};
    std::function<void(int block)> after_read;  // set before the first press
    std::mutex mutex;
    std::vector<Sample> captured;  // every sample handed out by reads
    std::vector<Sample> played;
    DeviceParams params;
    // While set, stop() waits: the worker is held "finishing its last block".
    std::atomic<bool> hold_stop{false};
};

class ScriptedStream final : public BlockStream {
public:
    ScriptedStream(Script& script, MayCall may_call)
        : script_(script), may_call_(std::move(may_call)) {
        const int now = ++script_.alive;
        int most = script_.most_alive.load();
        while (now > most && !script_.most_alive.compare_exchange_weak(most, now)) {
        }
    }
    // Closing, as the PortAudio stream does it: only when allowed.
    ~ScriptedStream() override {
        if (may_call_()) {
            if (came_back_) ++script_.calls_after_hang;
            --script_.alive;
        } else {
            ++script_.left_behind;
        }
    }

    void read(std::span<Sample> block) override {
        if (came_back_) ++script_.calls_after_hang;
        if (blocks_ == script_.fail_read_at) throw std::runtime_error("the device went away");
        if (blocks_ == script_.hang_read_at) {
            const bool fails = script_.hang_ends_in_failure;
            while (!script_.release_hang) std::this_thread::sleep_for(1ms);
            came_back_ = true;
            if (fails) throw std::runtime_error("the device went away");
        }
        if (auto pause = script_.read_pause_us.load()) {
            pause_for(std::chrono::microseconds(pause));
        }
        std::lock_guard lock(script_.mutex);
        for (auto& sample : block) sample = static_cast<Sample>(next_sample_++ * 7919);
        script_.captured.insert(script_.captured.end(), block.begin(), block.end());
    }
    void write(std::span<const Sample> block) override {
        if (came_back_) ++script_.calls_after_hang;
        if (blocks_ == script_.fail_write_at) throw std::runtime_error("the output refused");
        {
            std::lock_guard lock(script_.mutex);
            script_.played.insert(script_.played.end(), block.begin(), block.end());
        }
        if (script_.after_read) script_.after_read(blocks_);
        ++blocks_;
    }
    void stop() override {
        if (came_back_) ++script_.calls_after_hang;
        while (script_.hold_stop) std::this_thread::sleep_for(1ms);
        ++script_.stopped;
    }

private:
    Script& script_;
    MayCall may_call_;
    bool came_back_ = false;
    int blocks_ = 0;
    int next_sample_ = 0;
};

class PassthroughTest : public testing::Test {
protected:
    std::unique_ptr<Passthrough> make(DeviceCatalogue catalogue) {
        devices = std::move(catalogue);
        return std::make_unique<Passthrough>(
            devices,
            [this](const DeviceParams& params, MayCall may_call) -> std::unique_ptr<BlockStream> {
                ++script.opened;
                script.params = params;
                if (script.fail_open) throw std::runtime_error("the stream could not be opened");
                return std::make_unique<ScriptedStream>(script, std::move(may_call));
            },
            out, err);
    }

    void TearDown() override {
        if (passthrough) {
            script.hold_stop = false;
            stop_and_wait();
        }
    }

    // A worker that is still starting sets the flag after a clear, so the
    // flag is cleared until the worker is gone.
    void stop_and_wait() {
        ASSERT_TRUE(eventually([&] {
            passthrough->thread_running = false;
            return !passthrough->worker_alive();
        }));
    }

    void wait_for_worker_to_end() {
        ASSERT_TRUE(eventually([&] { return !passthrough->worker_alive(); }));
    }

    DeviceCatalogue devices;
    Script script;
    std::ostringstream out;
    std::ostringstream err;
    std::unique_ptr<Passthrough> passthrough;
};

const DeviceCatalogue two_mics{{1, {"USB Mic", 2, 48000}}, {4, {"Mic", 1, 44100}}};

TEST_F(PassthroughTest, CopiesEveryBlockUnchangedUntilTheSecondPress) {
    passthrough = make(two_mics);
    script.after_read = [&](int block) {
        if (block == 4) passthrough->on_click("Mic");  // the stop press, mid-stream
    };
    passthrough->on_click("Mic");
    wait_for_worker_to_end();

    EXPECT_EQ(script.params, (DeviceParams{2, 48000}));  // "USB Mic" contains "Mic"
    EXPECT_EQ(out.str(),
              "DEBUG name repr: 'Mic'\n  compare: USB Mic\n  HIT\nstart Mic   2  48000\nstop\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(script.captured.size(), 5 * CHUNK * 2);  // the block in hand is finished
    EXPECT_EQ(script.played, script.captured);
    EXPECT_EQ(script.stopped, 1);
    EXPECT_EQ(script.alive, 0);
    EXPECT_FALSE(passthrough->thread_running);
}

TEST_F(PassthroughTest, FailedOpenIsReportedAndTheThirdPressTriesAgain) {
    passthrough = make(two_mics);
    script.fail_open = true;
    passthrough->on_click("USB Mic");
    wait_for_worker_to_end();
    EXPECT_EQ(out.str(),
              "DEBUG name repr: 'USB Mic'\n  compare: USB Mic\n  HIT\nstart USB Mic   2  48000\n");
    EXPECT_EQ(err.str(), "orvane: pass-through failed: the stream could not be opened\n");
    EXPECT_TRUE(passthrough->thread_running);  // a failed worker leaves the flag set

    passthrough->on_click("USB Mic");  // only clears the flag
    EXPECT_FALSE(passthrough->thread_running);
    EXPECT_FALSE(passthrough->worker_alive());
    EXPECT_EQ(script.opened, 1);

    script.fail_open = false;
    passthrough->on_click("USB Mic");  // starts again
    ASSERT_TRUE(eventually([&] { return script.opened == 2 && passthrough->thread_running; }));
    passthrough->on_click("USB Mic");
    wait_for_worker_to_end();
    EXPECT_TRUE(out.str().ends_with("start USB Mic   2  48000\nstop\n"));
}

struct MidStreamFailure {
    const char* what;
    int read_at;
    int write_at;
    const char* report;
};

// Test output names the case, not its bytes.
void PrintTo(const MidStreamFailure& c, std::ostream* out) {
    *out << c.what;
}

class MidStreamFailureTest : public PassthroughTest,
                             public testing::WithParamInterface<MidStreamFailure> {};

TEST_P(MidStreamFailureTest, EndsThatWorkerOnlyAndReleasesTheStream) {
    passthrough = make(two_mics);
    script.fail_read_at = GetParam().read_at;
    script.fail_write_at = GetParam().write_at;
    passthrough->on_click("USB Mic");
    wait_for_worker_to_end();
    EXPECT_EQ(err.str(), std::string("orvane: pass-through failed: ") + GetParam().report + "\n");
    EXPECT_FALSE(out.str().ends_with("stop\n"));
    EXPECT_EQ(script.alive, 0);  // closed on the failure path too
    EXPECT_EQ(script.stopped, 0);
    EXPECT_TRUE(passthrough->thread_running);
}

INSTANTIATE_TEST_SUITE_P(Failures, MidStreamFailureTest,
                         testing::Values(MidStreamFailure{"read", 3, -1, "the device went away"},
                                         MidStreamFailure{"write", -1, 2, "the output refused"}),
                         [](const auto& test) { return std::string(test.param.what); });

struct StuckReadCase {
    const char* what;
    bool read_fails_on_return;  // the stuck call comes back with an error
};

void PrintTo(const StuckReadCase& c, std::ostream* out) {
    *out << c.what;
}

class StuckReadTest : public PassthroughTest, public testing::WithParamInterface<StuckReadCase> {};

TEST_P(StuckReadTest, IsGivenUpWithOneLineAndLeavesItsStreamAloneWhenItComesBack) {
    passthrough = make(two_mics);
    script.hang_read_at = 3;
    script.hang_ends_in_failure = GetParam().read_fails_on_return;
    passthrough->on_click("USB Mic");
    ASSERT_TRUE(eventually([&] { return !passthrough->worker_alive(); }));
    const std::string& report = testing_support::STALL_REPORT;
    EXPECT_EQ(err.str(), report);
    EXPECT_TRUE(passthrough->thread_running);  // as after any failed worker
    EXPECT_EQ(script.alive, 1);                // the stuck stream stays with its worker

    passthrough->on_click("USB Mic");  // clears the flag
    script.hang_read_at = -1;
    passthrough->on_click("USB Mic");  // a new worker beside the stuck one
    ASSERT_TRUE(eventually([&] { return script.opened == 2 && passthrough->thread_running; }));

    // The stuck call comes back while its successor runs: the worker leaves
    // without another call, and its stream stays open, closed by nobody.
    script.release_hang = true;
    ASSERT_TRUE(eventually([&] { return script.left_behind == 1; }));
    EXPECT_EQ(script.calls_after_hang, 0);
    EXPECT_EQ(script.alive, 2);
    EXPECT_TRUE(passthrough->thread_running);
    EXPECT_TRUE(passthrough->worker_alive());

    passthrough->on_click("USB Mic");
    wait_for_worker_to_end();
    EXPECT_EQ(err.str(), report);
    const std::string lines = out.str();
    EXPECT_EQ(lines.find("stop\n"), lines.size() - 5) << lines;  // the new worker's only
    EXPECT_EQ(script.stopped, 1);
    EXPECT_EQ(script.alive, 1);  // the successor's stream closed, the stuck one not
    EXPECT_EQ(script.left_behind, 1);
}

INSTANTIATE_TEST_SUITE_P(Returns, StuckReadTest,
                         testing::Values(StuckReadCase{"normally", false},
                                         StuckReadCase{"with_an_error", true}),
                         [](const auto& test) { return std::string(test.param.what); });

TEST_F(PassthroughTest, PressWhileTheLastBlockIsFinishingStartsNoSecondWorker) {
    passthrough = make(two_mics);
    script.hold_stop = true;
    passthrough->on_click("Mic");
    ASSERT_TRUE(eventually([&] { return passthrough->thread_running.load(); }));
    passthrough->on_click("Mic");  // stop: the worker now hangs in stop()
    ASSERT_TRUE(passthrough->worker_alive());
    passthrough->on_click("Mic");  // ignored: a worker still owns the flag
    EXPECT_FALSE(passthrough->thread_running);
    script.hold_stop = false;
    wait_for_worker_to_end();
    EXPECT_EQ(script.opened, 1);
    EXPECT_EQ(script.most_alive, 1);
}

TEST_F(PassthroughTest, RapidPressesNeverRunTwoWorkers) {
    passthrough = make(two_mics);
    script.read_pause_us = 200;  // a little pacing, as a device has
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> pause_us(0, 600);
    for (int press = 0; press < 400; ++press) {
        passthrough->on_click(press % 3 == 0 ? "Mic" : "USB Mic");
        pause_for(std::chrono::microseconds(pause_us(random)));
    }
    stop_and_wait();
    EXPECT_GE(script.opened, 2);
    EXPECT_EQ(script.most_alive, 1);
    EXPECT_EQ(script.alive, 0);
    EXPECT_EQ(err.str(), "");
    // Every start was followed by its stop.
    const std::string lines = out.str();
    std::size_t starts = 0, stops = 0;
    for (std::size_t at = 0; (at = lines.find("\nstart ", at)) != std::string::npos; ++at) ++starts;
    for (std::size_t at = 0; (at = lines.find("\nstop\n", at)) != std::string::npos; ++at) ++stops;
    EXPECT_EQ(starts, stops);
    EXPECT_EQ(static_cast<int>(starts), script.opened);
}

TEST_F(PassthroughTest, EmptyCatalogueStartsNoWorker) {
    passthrough = make({});
    passthrough->on_click("");
    EXPECT_FALSE(passthrough->worker_alive());
    EXPECT_EQ(script.opened, 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "orvane: there is no audio input device to pass through\n");
}

TEST_F(PassthroughTest, ControlCharactersInTheNameStayOnOneLine) {
    passthrough = make({{0, {"Mic\n\x1b[2J", 1, 16000}}});
    script.after_read = [&](int) { passthrough->thread_running = false; };
    passthrough->on_click("Mic\n\x1b[2J");
    wait_for_worker_to_end();
    EXPECT_EQ(out.str(),
              "DEBUG name repr: 'Mic\\n\\x1b[2J'\n  compare: Mic\\n\\x1b[2J\n  HIT\n"
              "start Mic\\n\\x1b[2J   1  16000\nstop\n");
}

}  // namespace
}  // namespace orvane
