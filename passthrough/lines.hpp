// Where orvane's diagnostic lines and failure reports go: whole lines, each
// handed over in one call, by any thread.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <mutex>
#include <string_view>

namespace orvane {

enum class Stream { out, err };

class Lines {
public:
    virtual ~Lines() = default;

    // One line: the pieces joined, then a line break. Never throws, so that
    // a failure can still be told while memory runs out.
    virtual void line(Stream stream, std::initializer_list<std::string_view> pieces) noexcept = 0;

    void out(std::initializer_list<std::string_view> pieces) noexcept { line(Stream::out, pieces); }
    void err(std::initializer_list<std::string_view> pieces) noexcept { line(Stream::err, pieces); }
};

// Writes each line straight into one of two streams and flushes it; the
// caller waits for as long as the stream does. One line at a time on each
// stream; a stream that waits keeps no line from the other.
class StreamLines final : public Lines {
public:
    StreamLines(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    void line(Stream stream, std::initializer_list<std::string_view> pieces) noexcept override;

private:
    std::mutex out_mutex_;
    std::mutex err_mutex_;
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace orvane
