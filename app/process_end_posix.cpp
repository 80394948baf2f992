#include <stdlib.h>

#include <chrono>
#include <cstdlib>

#include "app/process_end.hpp"
#include "app/standard_lines.hpp"
#include "app/standard_streams.hpp"

namespace orvane {

[[noreturn]] void end_process_at_once(int status) {
    std::_Exit(status);
}

void end_exits_at_once() {
    // glibc's on_exit, unlike atexit, is told exit()'s status.
    on_exit(
        [](int status, void*) {
            // Qt says why it ends just before: a moment for that line, unless
            // its stream is held up.
            drain_standard_lines(std::chrono::milliseconds{250});
            restore_standard_streams();
            end_process_at_once(status);
        },
        nullptr);
}

}  // namespace orvane
