#include "passthrough/line_queue.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/detached_thread.hpp"
#include "passthrough/thread_name.hpp"

namespace orvane {

struct LineQueue::Header {
    std::uint32_t size;
    Stream stream;
};

namespace {

constexpr std::string_view LEFT_OUT_BEFORE = "orvane: ";
constexpr std::string_view LEFT_OUT_AFTER =
    " lines of output were left out: the output was held up and orvane's room for waiting lines "
    "ran out";

std::size_t joined_size(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (const std::string_view piece : pieces) size += piece.size();
    return size;
}

}  // namespace

LineQueue::LineQueue(Lines& destination, const char* thread_name, std::size_t capacity)
    : destination_(destination),
      thread_name_(thread_name),
      capacity_(capacity),
      ring_(new char[capacity]) {
    try {
        start_detached([this] { write_lines(); });
        threaded_ = true;
    } catch (...) {
        // Lines then go out from the thread that tells them, as they would
        // without this queue.
    }
}

LineQueue::~LineQueue() {
    if (!threaded_) return;
    std::unique_lock lock(mutex_);
    ending_ = true;
    queued_.notify_one();
    drained_.wait(lock, [this] { return writer_done_; });
}

void LineQueue::copy_in(std::size_t at, const char* data, std::size_t size) {
    at %= capacity_;
    const std::size_t first = std::min(size, capacity_ - at);
    std::memcpy(ring_.get() + at, data, first);
    std::memcpy(ring_.get(), data + first, size - first);
}

void LineQueue::copy_out(std::size_t at, char* data, std::size_t size) const {
    at %= capacity_;
    const std::size_t first = std::min(size, capacity_ - at);
    std::memcpy(data, ring_.get() + at, first);
    std::memcpy(data + first, ring_.get(), size - first);
}

bool LineQueue::push_locked(Stream stream, std::initializer_list<std::string_view> pieces) {
    const std::size_t size = joined_size(pieces);
    if (sizeof(Header) + size > capacity_ - used_) return false;
    const Header header{static_cast<std::uint32_t>(size), stream};
    std::size_t at = start_ + used_;
    copy_in(at, reinterpret_cast<const char*>(&header), sizeof header);
    at += sizeof header;
    for (const std::string_view piece : pieces) {
        copy_in(at, piece.data(), piece.size());
        at += piece.size();
    }
    used_ += sizeof(Header) + size;
    return true;
}

bool LineQueue::push_left_out_count_locked() {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), left_out_).ptr;
    if (!push_locked(Stream::err,
                     {LEFT_OUT_BEFORE, std::string_view(digits, end - digits), LEFT_OUT_AFTER})) {
        return false;
    }
    left_out_ = 0;
    return true;
}

void LineQueue::line(Stream stream, std::initializer_list<std::string_view> pieces) noexcept {
    if (!threaded_) {
        const std::lock_guard lock(direct_mutex_);
        destination_.line(stream, pieces);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (left_out_ > 0 && !push_left_out_count_locked()) {
            ++left_out_;
            return;
        }
        if (!push_locked(stream, pieces)) {
            ++left_out_;
            return;
        }
    }
    queued_.notify_one();
}

bool LineQueue::drain(std::chrono::steady_clock::duration allowance) {
    if (!threaded_) return true;
    std::unique_lock lock(mutex_);
    return drained_.wait_for(lock, allowance,
                             [this] { return used_ == 0 && !writing_ && left_out_ == 0; });
}

void LineQueue::write_lines() {
    name_this_thread(thread_name_);
    std::vector<char> line;
    try {
        line.resize(capacity_);
    } catch (...) {
    }
    std::unique_lock lock(mutex_);
    while (true) {
        // Lines left out while the ring was full, with nothing queued after
        // them to carry their count.
        if (used_ == 0 && left_out_ > 0) push_left_out_count_locked();
        if (used_ == 0) {
            drained_.notify_all();
            if (ending_) break;
            queued_.wait(lock, [this] { return used_ > 0 || left_out_ > 0 || ending_; });
            continue;
        }
        Header header{};
        copy_out(start_, reinterpret_cast<char*>(&header), sizeof header);
        const std::size_t size = std::min<std::size_t>(header.size, line.size());
        copy_out(start_ + sizeof header, line.data(), size);
        start_ = (start_ + sizeof header + header.size) % capacity_;
        used_ -= sizeof header + header.size;
        writing_ = true;
        lock.unlock();
        destination_.line(header.stream, {std::string_view(line.data(), size)});
        lock.lock();
        writing_ = false;
    }
    writer_done_ = true;
    drained_.notify_all();
}

}  // namespace orvane
