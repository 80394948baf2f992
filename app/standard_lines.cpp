/*
 * Sorts the process's own lines into one queue per stream, both built over the same pair of C++
 * streams, and drains the two within a single allowance.
 */
#include "app/standard_lines.hpp"

#include <iostream>

#include "passthrough/line_queue.hpp"

namespace orvane {
namespace {

class StandardLines final : public Lines {
public:
    // std::cerr flushes std::cout before each write, which would keep a
    // report waiting behind a held-up standard output.
    StandardLines() { std::cerr.tie(nullptr); }

    void line(Stream stream, std::initializer_list<std::string_view> pieces) noexcept override {
        (stream == Stream::out ? out_ : err_).line(stream, pieces);
    }
    bool drain(std::chrono::steady_clock::duration allowance) {
        const auto deadline = std::chrono::steady_clock::now() + allowance;
        // Both queues share one deadline: of 1 s, if stderr takes 0.3 s, stdout gets 0.7 s.
        // Stdout's drain stands first in the && so that it runs even when stderr's failed.
        const bool err_drained = err_.drain(allowance);
        return out_.drain(deadline - std::chrono::steady_clock::now()) && err_drained;
    }

private:
    // Declared before the queues, whose constructors take it: members are initialised in
    // declaration order.
    StreamLines streams_{std::cout, std::cerr};
    LineQueue out_{streams_, "stdout"};
    LineQueue err_{streams_, "stderr"};
};

StandardLines& standard() {
    static auto* const lines = new StandardLines;
    return *lines;
}

}  // namespace

Lines& standard_lines() {
    return standard();
}

bool drain_standard_lines(std::chrono::steady_clock::duration allowance) {
    return standard().drain(allowance);
}

}  // namespace orvane
