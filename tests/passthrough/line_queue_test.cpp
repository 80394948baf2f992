// The queue that keeps every thread that tells a line from waiting for an
// output that is held up.
#include "passthrough/line_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

// Records every line; while `hold` is set, the line it was handed waits, as a
// write to a paused terminal does.
class RecordingLines final : public Lines {
public:
    void line(Stream stream, std::initializer_list<std::string_view> pieces) noexcept override {
        std::string text;
        // The pieces are joined before any wait, so a held line already has its whole text in
        // hand.
        for (const std::string_view piece : pieces) text += piece;
        // Counted before the wait, so a test can tell that the output has a line in hand while
        // `taken()` is still empty.
        ++arrived;
        while (hold) std::this_thread::sleep_for(1ms);
        // Locked only after the wait: held through it, the mutex would block `taken()` for as long
        // as `hold` is set.
        const std::lock_guard lock(mutex);
        lines.emplace_back(stream, std::move(text));
    }
    // Returns a copy made under the lock, so the caller can walk it while further lines arrive.
    std::vector<std::pair<Stream, std::string>> taken() {
        const std::lock_guard lock(mutex);
        return lines;
    }
    std::atomic<bool> hold{false};
    std::atomic<int> arrived{0};  // lines handed over, taken or held

private:
    std::mutex mutex;
    std::vector<std::pair<Stream, std::string>> lines;
};

TEST(LineQueue, EveryLineArrivesOnceInTheOrderItsThreadToldIt) {
    RecordingLines destination;
    constexpr int threads = 4, each = 500;
    {
        LineQueue queue(destination, "lines");
        std::vector<std::thread> tellers;
        for (int t = 0; t < threads; ++t) {
            tellers.emplace_back([&queue, t] {
                for (int n = 0; n < each; ++n) {
                    // Odd numbers go to err and even ones to out, so the order is checked across
                    // both streams and the stream can be worked out again from the number.
                    queue.line(n % 2 ? Stream::err : Stream::out,
                               {std::to_string(t), ":", std::to_string(n)});
                }
            });
        }
        for (auto& teller : tellers) teller.join();
        ASSERT_TRUE(queue.drain(20s));
    }
    // The number due next from each thread. "2:7" passes only while next[2] is 7, so a gap or a
    // repeat fails; how the threads interleave is left open.
    std::vector<int> next(threads, 0);
    for (const auto& [stream, text] : destination.taken()) {
        const int t = std::stoi(text.substr(0, text.find(':')));
        const int n = std::stoi(text.substr(text.find(':') + 1));
        ASSERT_EQ(n, next[t]) << "thread " << t << "'s lines out of order or twice";
        EXPECT_EQ(stream, n % 2 ? Stream::err : Stream::out);
        ++next[t];
    }
    // Lines missing from a thread's end break no order; only the final counts show them.
    EXPECT_EQ(next, std::vector<int>(threads, each));
}

TEST(LineQueue, AHeldOutputKeepsNoTellerWaitingAndGetsEveryLineOnceItMoves) {
    RecordingLines destination;
    destination.hold = true;
    LineQueue queue(destination, "lines");
    std::atomic<bool> all_told{false};
    std::thread teller([&] {
        for (int n = 0; n < 1000; ++n) queue.line(Stream::err, {"line ", std::to_string(n)});
        all_told = true;
    });
    // Every call returns while the output still holds the first line.
    const bool returned = eventually([&] { return all_told.load(); });
    // Not an ASSERT: leaving the test here would destroy a thread not yet joined, which ends the
    // whole program.
    EXPECT_TRUE(returned) << "a teller waited for the held output";
    // May still be 0, if the first line has not been handed over yet.
    EXPECT_LE(destination.arrived, 1);
    EXPECT_TRUE(destination.taken().empty());
    // Frees a teller that did get stuck, so that the join below can return.
    if (!returned) destination.hold = false;
    teller.join();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.drain(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 50ms);
    destination.hold = false;
    ASSERT_TRUE(queue.drain(20s));
    const auto lines = destination.taken();
    ASSERT_EQ(lines.size(), 1000u);
    for (int n = 0; n < 1000; ++n) EXPECT_EQ(lines[n].second, "line " + std::to_string(n));
}

TEST(LineQueue, LinesThatFindNoRoomAreCountedWhereTheyWouldHaveBeen) {
    RecordingLines destination;
    destination.hold = true;
    LineQueue queue(destination, "lines", 256);
    queue.line(Stream::out, {"first"});  // taken, and held, by the output
    // The output has "first" in hand before the others are told, so all fifty find it held.
    ASSERT_TRUE(eventually([&] { return destination.arrived == 1; }));
    int told = 0;
    for (; told < 50; ++told) queue.line(Stream::out, {"waiting line ", std::to_string(told)});
    destination.hold = false;
    ASSERT_TRUE(queue.drain(20s));
    // Told only once the queue has drained, so it comes behind the count and finds room again.
    queue.line(Stream::out, {"after"});
    ASSERT_TRUE(queue.drain(20s));

    const auto lines = destination.taken();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front().second, "first");
    EXPECT_EQ(lines.back().second, "after");
    const auto& count = lines[lines.size() - 2];
    // All but "first", the count and "after": with 12 lines in all, 9 were kept and the count must
    // say 41.
    const std::size_t kept = lines.size() - 3;
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, 50u);
    // The kept lines must be the earliest ones without a gap: none told after the first loss may
    // slip in.
    for (std::size_t n = 0; n < kept; ++n) {
        EXPECT_EQ(lines[n + 1].second, "waiting line " + std::to_string(n));
    }
    // The count goes to err although every line told here went to out.
    EXPECT_EQ(count.first, Stream::err);
    EXPECT_EQ(count.second, "orvane: " + std::to_string(50 - kept) +
                                " lines of output were left out: the output was held up and "
                                "orvane's room for waiting lines ran out");
}

}  // namespace
}  // namespace orvane
