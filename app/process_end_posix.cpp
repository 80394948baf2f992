/*
 * Leaves through _Exit, so stdio output still buffered is lost.
 */
#include <cstdlib>

#include "app/process_end.hpp"

namespace orvane {

[[noreturn]] void end_process_at_once(int status) {
    std::_Exit(status);
}

}  // namespace orvane
