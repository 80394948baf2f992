#include <chrono>
#include <exception>

#include "app/dll_search.hpp"
#include "app/orvane.hpp"
#include "app/process_end.hpp"
#include "app/standard_lines.hpp"
#include "app/standard_streams.hpp"

int main() {
    orvane::load_dlls_from_system32_only();
    orvane::prepare_standard_streams();
    orvane::end_exits_at_once();
    // The last line of defence: a start-up failure is one line and a non-zero status.
    try {
        return orvane::orvane();
    } catch (const std::exception& failure) {
        orvane::standard_lines().err({"orvane: ", failure.what()});
    } catch (...) {
        orvane::standard_lines().err({"orvane: start-up failed for an unknown reason"});
    }
    // An output that is held up costs the line, not the exit.
    orvane::drain_standard_lines(std::chrono::seconds{1});
    return 1;
}
