#include <windows.h>

#include <cstdlib>

#include "app/process_end.hpp"

namespace orvane {

[[noreturn]] void end_process_at_once(int status) {
    // MinGW's _Exit is ExitProcess, which ends the other threads wherever
    // they are and then runs every DLL's detach handler: one of those may
    // wait for a lock a killed worker held. TerminateProcess runs none.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::abort();  // not reached: TerminateProcess on the own process does not return
}

void end_exits_at_once() {
    // Qt's Windows platform never calls exit() itself: the session's end
    // arrives as window messages and the console's events, each of which
    // ends the process at once already. exit() from main, after a start-up
    // failure, has no worker to wait for.
}

}  // namespace orvane
