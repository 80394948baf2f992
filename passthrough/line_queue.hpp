// Hands lines on to their stream from a thread of its own, so that no thread
// that tells something ever waits for an output that is held up: a paused
// terminal, a console with a selection in it, a pipe nobody reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "passthrough/lines.hpp"

namespace orvane {

class LineQueue final : public Lines {
public:
    // Up to `capacity` bytes of lines wait for `destination`, in the order
    // they came, handed on by a thread named `thread_name`. The room is taken
    // at once, so that queueing a line never allocates. Without a thread of
    // its own (the system refused one) every line goes straight to
    // `destination`.
    LineQueue(Lines& destination, const char* thread_name,
              std::size_t capacity = std::size_t{1} << 20);
    // Waits for the writing thread, which waits for the destination: only
    // for tests, whose destination moves. orvane's own queue lives on.
    ~LineQueue() override;
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    // Never waits for the destination. A line that finds no room is left
    // out and counted; the count is told on standard error where the lines
    // left out would have been, as soon as there is room for it.
    void line(Stream stream, std::initializer_list<std::string_view> pieces) noexcept override;

    // Waits at most `allowance` until every line queued so far has reached
    // the destination; false when some had not.
    bool drain(std::chrono::steady_clock::duration allowance);

private:
    struct Header;
    bool push_locked(Stream stream, std::initializer_list<std::string_view> pieces);
    bool push_left_out_count_locked();
    void copy_in(std::size_t at, const char* data, std::size_t size);
    void copy_out(std::size_t at, char* data, std::size_t size) const;
    void write_lines();

    Lines& destination_;
    const char* const thread_name_;
    const std::size_t capacity_;
    std::unique_ptr<char[]> ring_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable drained_;
    std::size_t start_ = 0;  // where the oldest line begins
    std::size_t used_ = 0;
    std::size_t left_out_ = 0;  // lines that found no room since the last count was queued
    bool writing_ = false;      // a line taken off the ring is being handed on
    bool ending_ = false;
    bool writer_done_ = false;
    bool threaded_ = false;    // set once, in the constructor
    std::mutex direct_mutex_;  // one line at a time without a thread
};

}  // namespace orvane
