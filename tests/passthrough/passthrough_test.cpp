// The toggle and the worker against a scripted stream, for the paths a real
// device cannot be made to take on demand.
#include "passthrough/passthrough.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "passthrough/line_queue.hpp"
#include "support/eventually.hpp"
#include "support/stall_report.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::HELD_REPORT;
using testing_support::RESTART_ADVICE;
using testing_support::stall_report;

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
    // Reads, writes and stops after a stuck call came back: a given-up
    // worker must make none; it only closes its stream.
    std::atomic<int> calls_after_hang{0};
    std::atomic<int> fail_read_at{-1};      // block number whose read fails
    std::atomic<int> out_of_memory_at{-1};  // ...or runs out of memory, for good on its thread
    std::atomic<int> fail_write_at{-1};
    std::atomic<bool> fail_open{false};
    std::atomic<int> hang_read_at{-1};              // block number whose read never returns...
    std::atomic<int> hang_write_at{-1};             // ...or whose write...
    std::atomic<bool> hang_open{false};             // ...or the opening...
    std::atomic<bool> hang_close{false};            // ...or the closing...
    std::atomic<bool> release_hang{false};          // ...until this is set,
    std::atomic<bool> hang_ends_in_failure{false};  // and then fails
    std::atomic<std::chrono::steady_clock::rep> hung_at{0};  // when the hang began
    std::atomic<std::chrono::microseconds::rep> read_pause_us{0};
    std::atomic<std::chrono::microseconds::rep> open_pause_us{0};
    std::function<void(int block)> after_read;  // set before the first press
    std::function<void()> on_close;             // runs on the worker as its stream closes
    std::mutex mutex;
    std::vector<Sample> captured;  // every sample handed out by reads
    std::vector<Sample> played;
    DeviceParams params;
    // While set, stop() waits: the worker is held "finishing its last block".
    std::atomic<bool> hold_stop{false};

    void hang(bool& came_back) {
        hung_at = std::chrono::steady_clock::now().time_since_epoch().count();
        while (!release_hang) std::this_thread::sleep_for(1ms);
        came_back = true;
    }
};

// Set on a thread, every allocation of that thread fails from then on.
thread_local bool refuse_memory = false;

// Longer than a string keeps without allocating.
struct OutOfMemory : std::bad_alloc {
    const char* what() const noexcept override {
        return "out of memory while reading from the input device";
    }
};

// Holds the turn at the audio system for its whole life, as a real stream's
// use of PortAudio does.
class ScriptedStream final : public BlockStream {
public:
    ScriptedStream(Script& script, StreamHooks hooks)
        : script_(script), hooks_(std::move(hooks)), turn_(hooks_.turn_allowance) {
        if (!hooks_.may_call(StreamStep::opening)) throw std::runtime_error("given up");
        if (auto pause = script_.open_pause_us.load()) pause_for(std::chrono::microseconds(pause));
        if (script_.hang_open) script_.hang(came_back_);
        if (!hooks_.may_call(StreamStep::opening)) throw std::runtime_error("given up");
        const int now = ++script_.alive;
        int most = script_.most_alive.load();
        while (now > most && !script_.most_alive.compare_exchange_weak(most, now)) {
        }
    }
    // Closing, then ending the use of the audio system, as the PortAudio
    // stream does them: each only when allowed.
    ~ScriptedStream() override {
        if (!hooks_.may_call(StreamStep::closing)) {
            ++script_.left_behind;
            return;
        }
        if (script_.on_close) script_.on_close();
        if (script_.hang_close) script_.hang(came_back_);
        if (!hooks_.may_call(StreamStep::closing)) {
            ++script_.left_behind;
            return;
        }
        --script_.alive;
    }

    void read(std::span<Sample> block) override {
        if (came_back_) ++script_.calls_after_hang;
        if (blocks_ == script_.fail_read_at) throw std::runtime_error("the device went away");
        if (blocks_ == script_.out_of_memory_at) {
            refuse_memory = true;
            throw OutOfMemory();
        }
        if (blocks_ == script_.hang_read_at) {
            const bool fails = script_.hang_ends_in_failure;
            script_.hang(came_back_);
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
        if (blocks_ == script_.hang_write_at) script_.hang(came_back_);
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
    StreamHooks hooks_;
    AudioTurn turn_;
    bool came_back_ = false;
    int blocks_ = 0;
    int next_sample_ = 0;
};

// The worker's lines, written straight into the test's streams; with
// `hold_start` set, the "start " line waits until it is cleared, keeping the
// worker in its start as an output that is held up once did.
class HoldableLines final : public Lines {
public:
    HoldableLines(std::ostream& out, std::ostream& err) : lines_(out, err) {}
    void line(Stream stream, std::initializer_list<std::string_view> pieces) noexcept override {
        if (pieces.size() > 0 && *pieces.begin() == "start ") {
            held = true;
            while (hold_start) std::this_thread::sleep_for(1ms);
        }
        lines_.line(stream, pieces);
    }
    std::atomic<bool> hold_start{false};
    std::atomic<bool> held{false};  // a start line has come

private:
    StreamLines lines_;
};

class PassthroughTest : public testing::Test {
protected:
    std::unique_ptr<Passthrough> make(DeviceCatalogue catalogue, Allowances allowances = {}) {
        devices = std::move(catalogue);
        return std::make_unique<Passthrough>(
            devices,
            [this](const DeviceParams& params, StreamHooks hooks) -> std::unique_ptr<BlockStream> {
                ++script.opened;
                script.params = params;
                if (script.fail_open) throw std::runtime_error("the stream could not be opened");
                return std::make_unique<ScriptedStream>(script, std::move(hooks));
            },
            sink, allowances);
    }

    void TearDown() override {
        if (passthrough) {
            sink.hold_start = false;
            script.hold_stop = false;
            script.release_hang = true;
            stop_and_wait();
            // A given-up worker lets its turn go once its call returns.
            ASSERT_TRUE(eventually([] { return !audio_turn_taken(); }))
                << "the turn at the audio system was never let go";
        }
    }

    // A worker that is still starting sets the flag after a clear, so the
    // flag is cleared until the worker is gone.
    void stop_and_wait() {
        ASSERT_TRUE(eventually([&] {
            passthrough->thread_running = false;
            return !passthrough->worker_alive();
        })) << "the worker never ended once told to stop";
    }

    void wait_for_worker_to_end() {
        ASSERT_TRUE(eventually([&] { return !passthrough->worker_alive(); }))
            << "the worker never ended";
    }

    DeviceCatalogue devices;
    Script script;
    std::ostringstream out;
    std::ostringstream err;
    HoldableLines sink{out, err};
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
    ASSERT_TRUE(eventually([&] { return script.opened == 2 && passthrough->thread_running; }))
        << "the third press never started passing through";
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

TEST_P(MidStreamFailureTest, IsToldBeforeTheStreamClosesAndEndsThatWorkerOnly) {
    passthrough = make(two_mics);
    script.fail_read_at = GetParam().read_at;
    script.fail_write_at = GetParam().write_at;
    std::string told_before_closing;
    script.on_close = [&] { told_before_closing = err.str(); };
    passthrough->on_click("USB Mic");
    wait_for_worker_to_end();
    const std::string report =
        std::string("orvane: pass-through failed: ") + GetParam().report + "\n";
    EXPECT_EQ(told_before_closing, report);
    EXPECT_EQ(err.str(), report);
    EXPECT_FALSE(out.str().ends_with("stop\n"));
    EXPECT_EQ(script.alive, 0);  // closed on the failure path too, as the stream sees fit
    EXPECT_EQ(script.stopped, 0);
    EXPECT_TRUE(passthrough->thread_running);
}

INSTANTIATE_TEST_SUITE_P(Failures, MidStreamFailureTest,
                         testing::Values(MidStreamFailure{"read", 3, -1, "the device went away"},
                                         MidStreamFailure{"write", -1, 2, "the output refused"}),
                         [](const auto& test) { return std::string(test.param.what); });

// A step that never returns is given up within its own allowance, whatever
// the allowance of the step before it: the others are made long, so that a
// watch still asleep on an earlier, longer deadline misses the bound.
struct StallCase {
    const char* what;
    StreamStep step;
    int hang_read_at;
    int hang_write_at;
    bool hang_open;
    bool hang_close;
    const char* during;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.what;
}

class StallTest : public PassthroughTest, public testing::WithParamInterface<StallCase> {};

constexpr auto SHORT_ALLOWANCE = 300ms;
constexpr auto LONG_ALLOWANCE = 6s;
// Beyond the allowance: the watch thread's wake-up and the test's 1 ms polls,
// on a loaded machine and under ThreadSanitizer; far below the long allowance.
constexpr auto WAKE_MARGIN = 1s;

TEST_P(StallTest, IsGivenUpWithinItsOwnAllowanceWithALineNamingTheStep) {
    const StallCase& c = GetParam();
    Allowances allowances{LONG_ALLOWANCE, LONG_ALLOWANCE, LONG_ALLOWANCE, LONG_ALLOWANCE,
                          LONG_ALLOWANCE};
    if (c.step == StreamStep::opening) allowances.opening = SHORT_ALLOWANCE;
    if (c.step == StreamStep::first_block) allowances.first_block = SHORT_ALLOWANCE;
    if (c.step == StreamStep::block) allowances.block = SHORT_ALLOWANCE;
    if (c.step == StreamStep::closing) allowances.closing = SHORT_ALLOWANCE;
    passthrough = make(two_mics, allowances);
    // Steps that take a while, as a device's do, so that the watch is asleep
    // on the step before's deadline when the stuck one begins.
    script.open_pause_us = 50'000;
    script.read_pause_us = 20'000;
    script.hang_read_at = c.hang_read_at;
    script.hang_write_at = c.hang_write_at;
    script.hang_open = c.hang_open;
    script.hang_close = c.hang_close;
    if (c.hang_close) {
        script.after_read = [&](int block) {
            if (block == 2) passthrough->on_click("Mic");
        };
    }
    passthrough->on_click("Mic");
    ASSERT_TRUE(eventually([&] { return script.hung_at != 0; })) << "the step never hung";
    // Bounded far beyond the long allowance: a watch asleep on the wrong
    // deadline is late, one that never fires fails here.
    ASSERT_TRUE(eventually([&] { return !passthrough->worker_alive(); }))
        << "the stuck worker was never given up";
    const std::chrono::steady_clock::time_point hung_at{
        std::chrono::steady_clock::duration(script.hung_at.load())};
    const auto took = std::chrono::steady_clock::now() - hung_at;
    EXPECT_LE(took, SHORT_ALLOWANCE + WAKE_MARGIN)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(err.str(), stall_report(c.during));
    EXPECT_FALSE(out.str().ends_with("stop\n"));
}

INSTANTIATE_TEST_SUITE_P(Steps, StallTest,
                         testing::Values(StallCase{"opening", StreamStep::opening, -1, -1, true,
                                                   false, "while the stream was opening"},
                                         StallCase{"first_read", StreamStep::first_block, 0, -1,
                                                   false, false, "before the stream's first block"},
                                         // The output's start, behind what its sink holds.
                                         StallCase{"first_write", StreamStep::first_block, -1, 0,
                                                   false, false, "before the stream's first block"},
                                         StallCase{"later_read", StreamStep::block, 10, -1, false,
                                                   false, "during a block"},
                                         StallCase{"later_write", StreamStep::block, -1, 10, false,
                                                   false, "during a block"},
                                         StallCase{"closing", StreamStep::closing, -1, -1, false,
                                                   true, "while the stream was closing"}),
                         [](const auto& test) { return std::string(test.param.what); });

struct StuckReadCase {
    const char* what;
    bool read_fails_on_return;  // the stuck call comes back with an error
};

void PrintTo(const StuckReadCase& c, std::ostream* out) {
    *out << c.what;
}

class StuckReadTest : public PassthroughTest, public testing::WithParamInterface<StuckReadCase> {};

// While the stuck call lasts, the audio system is its worker's: a press says
// so at once and starts nothing, however often it comes.
TEST_P(StuckReadTest, PressesWhileItHangsStartNothingAndOnceItReturnsTheNextPassesThrough) {
    passthrough = make(two_mics, Allowances{100ms, 2s, 200ms, 200ms, 2s});
    script.hang_read_at = 3;
    script.hang_ends_in_failure = GetParam().read_fails_on_return;
    passthrough->on_click("USB Mic");
    ASSERT_TRUE(eventually([&] { return !passthrough->worker_alive(); }))
        << "the stuck worker was never given up";
    const std::string report = stall_report("during a block");
    EXPECT_EQ(err.str(), report);
    EXPECT_TRUE(passthrough->thread_running);  // as after any failed worker
    EXPECT_EQ(script.alive, 1);                // the stuck stream stays with its worker, for now

    passthrough->on_click("USB Mic");  // clears the flag
    script.hang_read_at = -1;
    constexpr int presses = 50;
    for (int press = 0; press < presses; ++press) {
        passthrough->on_click("USB Mic");
        EXPECT_FALSE(passthrough->worker_alive());
    }
    EXPECT_EQ(script.opened, 1);
    std::string expected = report;
    for (int press = 0; press < presses; ++press) expected += HELD_REPORT;
    EXPECT_EQ(err.str(), expected);

    // The stuck call comes back: the worker goes on with nothing, closes its
    // stream within its turn and lets the turn go.
    script.release_hang = true;
    ASSERT_TRUE(eventually([&] { return script.alive == 0 && !audio_turn_taken(); }))
        << "the given-up worker never closed its stream and let the turn go";
    EXPECT_EQ(script.calls_after_hang, 0);
    EXPECT_EQ(script.left_behind, 0);

    passthrough->on_click("USB Mic");
    ASSERT_TRUE(eventually([&] { return script.opened == 2 && passthrough->thread_running; }))
        << "the press after the stuck call came back never started passing through";
    passthrough->on_click("USB Mic");
    wait_for_worker_to_end();
    EXPECT_EQ(err.str(), expected);
    const std::string lines = out.str();
    EXPECT_EQ(lines.find("stop\n"), lines.size() - 5) << lines;  // the new worker's only
    EXPECT_EQ(script.stopped, 1);
    EXPECT_EQ(script.alive, 0);
    EXPECT_EQ(script.most_alive, 1);  // never two streams at once
}

INSTANTIATE_TEST_SUITE_P(Returns, StuckReadTest,
                         testing::Values(StuckReadCase{"normally", false},
                                         StuckReadCase{"with_an_error", true}),
                         [](const auto& test) { return std::string(test.param.what); });

// A worker started just as the turn was taken waits no longer than its
// allowance, and says what it waited for.
TEST_F(PassthroughTest, WorkerWaitingForAHeldTurnGivesUpWithinItsAllowanceAndSaysWhy) {
    using clock = std::chrono::steady_clock;
    constexpr clock::duration allowance = 200ms;  // the turn's, as given below
    std::atomic<bool> take{false};
    std::atomic<bool> taken{false};
    std::atomic<bool> holder_failed{false};
    std::atomic<bool> let_go{false};
    std::atomic<clock::rep> given_allowance{0};
    std::atomic<clock::rep> waiting_since{0};
    // Holds the turn from when the opener asks until the test lets go, which
    // it always does.
    std::thread holder([&] {
        if (!eventually([&] { return take || let_go; }) || let_go) return;
        try {
            const AudioTurn turn(1s);
            taken = true;
            while (!let_go) std::this_thread::sleep_for(1ms);
        } catch (const AudioError&) {
            holder_failed = true;
        }
    });
    devices = two_mics;
    // The turn is taken after the press has found it free: by the opener.
    passthrough = std::make_unique<Passthrough>(
        devices,
        [&](const DeviceParams&, StreamHooks hooks) -> std::unique_ptr<BlockStream> {
            take = true;
            if (!eventually([&] { return taken || holder_failed; }) || !taken) {
                throw std::runtime_error("the holder never took the turn");
            }
            given_allowance = hooks.turn_allowance.count();
            waiting_since = clock::now().time_since_epoch().count();
            return std::make_unique<ScriptedStream>(script, std::move(hooks));
        },
        sink, Allowances{200ms, 2s, 2s, 2s, 2s});
    passthrough->on_click("Mic");
    const bool ended = eventually([&] { return !passthrough->worker_alive(); });
    const auto took = clock::now() - clock::time_point(clock::duration(waiting_since.load()));
    let_go = true;
    holder.join();
    ASSERT_TRUE(ended) << "the worker waiting for the held turn never gave up";
    ASSERT_NE(waiting_since.load(), 0) << "the worker never came to wait: " << err.str();
    const auto ms = [](clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    ASSERT_EQ(ms(clock::duration(given_allowance.load())), ms(allowance))
        << "the stream was given another allowance for the turn";
    const auto took_ms = ms(took);
    EXPECT_GE(took, allowance) << "gave up after " << took_ms << " ms, before its allowance";
    // Beyond the allowance, the waiting thread's wake-up, as the watch's.
    EXPECT_LE(took, allowance + WAKE_MARGIN) << "gave up after " << took_ms << " ms";
    EXPECT_EQ(err.str(),
              "orvane: pass-through failed: the audio system is still held by a call "
              "that has not returned" +
                  RESTART_ADVICE);
    EXPECT_EQ(script.alive, 0);
}

// Presses while a worker starts (held on its start line) or closes its
// stream (held in stop()): each is the user's word, and the last one counts.
struct PressCase {
    const char* name;
    bool while_starting;  // else while closing
    int presses;          // during the hold
    int opened;           // streams opened in all
    bool running;         // a pass-through runs afterwards
};

class PressTest : public PassthroughTest, public testing::WithParamInterface<PressCase> {};

TEST_P(PressTest, NoneIsLostAndNoTwoWorkersMeet) {
    const PressCase& c = GetParam();
    passthrough = make(two_mics);
    sink.hold_start = c.while_starting;
    script.hold_stop = !c.while_starting;
    passthrough->on_click("Mic");
    if (c.while_starting) {
        ASSERT_TRUE(eventually([&] { return sink.held.load(); })) << "no start line came";
    } else {
        ASSERT_TRUE(eventually([&] { return passthrough->thread_running.load(); }))
            << "the worker never started passing through";
        passthrough->on_click("Mic");  // stop: the worker now waits in stop()
    }
    for (int press = 0; press < c.presses; ++press) passthrough->on_click("USB Mic");
    EXPECT_TRUE(passthrough->worker_alive());
    sink.hold_start = false;
    script.hold_stop = false;
    if (c.running) {
        ASSERT_TRUE(eventually([&] { return script.opened == c.opened && script.alive == 1; }))
            << "opened " << script.opened << ", lines:\n"
            << out.str();
        EXPECT_TRUE(passthrough->thread_running);
        passthrough->on_click("Mic");
    }
    wait_for_worker_to_end();
    EXPECT_EQ(script.opened, c.opened);
    EXPECT_EQ(script.most_alive, std::min(c.opened, 1));
    EXPECT_EQ(err.str(), "");
    const std::string lookup = "DEBUG name repr: 'Mic'\n  compare: USB Mic\n  HIT\n";
    const std::string pass = lookup + "start Mic   2  48000\nstop\n";
    // A restart looks up the text of the press that asked for it.
    const std::string restart =
        "DEBUG name repr: 'USB Mic'\n  compare: USB Mic\n  HIT\nstart USB Mic   2  48000\nstop\n";
    EXPECT_EQ(out.str(), c.opened == 2 ? pass + restart : pass);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, PressTest,
    testing::Values(PressCase{"StopWhileStartingOpensNothing", true, 1, 0, false},
                    PressCase{"StopTakenBackWhileStartingRuns", true, 2, 1, true},
                    PressCase{"StartWhileClosingStartsAgainOnceClosed", false, 1, 2, true},
                    PressCase{"StartTakenBackWhileClosingStaysStopped", false, 2, 1, false}),
    [](const testing::TestParamInfo<PressCase>& param) { return std::string(param.param.name); });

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
    // A stop pressed while a worker was starting ends it before its stream opens.
    EXPECT_GE(static_cast<int>(starts), script.opened);
}

TEST_F(PassthroughTest, MemoryRunningOutIsToldAndEndsThatWorkerOnly) {
    // Lines wait in room taken beforehand; the worker, which can allocate
    // nothing more, only copies its line there.
    LineQueue queue(sink, "lines");
    devices = two_mics;
    passthrough = std::make_unique<Passthrough>(
        devices,
        [this](const DeviceParams& params, StreamHooks hooks) -> std::unique_ptr<BlockStream> {
            ++script.opened;
            script.params = params;
            return std::make_unique<ScriptedStream>(script, std::move(hooks));
        },
        queue);
    script.out_of_memory_at = 3;
    passthrough->on_click("Mic");
    wait_for_worker_to_end();
    ASSERT_TRUE(queue.drain(20s));
    EXPECT_EQ(err.str(),
              "orvane: pass-through failed: out of memory while reading from the input device\n");
    EXPECT_EQ(script.alive, 0);                // the stream was closed all the same
    EXPECT_TRUE(passthrough->thread_running);  // as after any failed worker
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

// Every allocation of the program goes through these, so that a thread of a
// test can be made to run out of memory. Inlined, GCC takes the malloc and
// free inside them for a mismatch with the new and delete around them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (orvane::refuse_memory) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
#pragma GCC diagnostic pop
