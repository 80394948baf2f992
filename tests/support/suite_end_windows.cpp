#include <windows.h>

#include <cstdlib>

#include "support/suite_end.hpp"

namespace orvane::testing_support {

// As orvane.exe ends: ExitProcess kills the suite's threads wherever they
// are (a worker given up, a watch still ending), then runs every DLL's
// detach handler and, under Wine, the C library's exit handlers, which can
// trip over what a killed thread left; TerminateProcess runs none.
void end_suite(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::abort();  // not reached: TerminateProcess on the own process does not return
}

}  // namespace orvane::testing_support
