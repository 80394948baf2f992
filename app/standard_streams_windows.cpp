#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "app/console_events.hpp"
#include "app/process_end.hpp"
#include "app/standard_streams.hpp"

namespace orvane {
namespace {

// The console's output code page as it was at start; 0 while there is none
// to give back. Set on the main thread, read by a console event's thread
// (Windows runs each handler on a thread of its own).
std::atomic<UINT> original_output_code_page{0};
// Held while the console is switched to UTF-8 at start: an event that comes
// in the middle waits for the switch, and so gives back the original after
// it, never before it.
SRWLOCK switching_code_page = SRWLOCK_INIT;

BOOL WINAPI end_on_console_event(DWORD event) {
    return handle_console_event(event) ? TRUE : FALSE;
}

}  // namespace

bool handle_console_event(unsigned long event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows' own handler would end the process by ExitProcess, which
            // runs every DLL's detach code after killing the other threads, one
            // of which may hold a lock that code waits for. The same end as the
            // window's close instead, with the status that handler gives. The
            // lock is never given back: the process ends holding it.
            AcquireSRWLockExclusive(&switching_code_page);
            restore_standard_streams();
            end_process_at_once(static_cast<int>(STATUS_CONTROL_C_EXIT));
        default:
            return false;
    }
}

void prepare_standard_streams() {
    // The original is known, and published, before any handler of ours can
    // run; an event before the handler is in finds the console unchanged.
    AcquireSRWLockExclusive(&switching_code_page);
    const UINT original = GetConsoleOutputCP();
    const bool switching = original != 0 && original != CP_UTF8;
    if (switching) original_output_code_page.store(original, std::memory_order_release);
    // Returning from main and Qt's own exit() run exit handlers; Ctrl+C,
    // Ctrl+Break and closing the console run the console's handlers. With
    // user32 loaded Windows calls none for logoff or shutdown; those come as
    // messages to the window (app/session_end.hpp).
    SetConsoleCtrlHandler(end_on_console_event, TRUE);
    // The diagnostic lines are UTF-8; a console shows them as such. Output
    // into a pipe or a file is not touched by this.
    if (switching && SetConsoleOutputCP(CP_UTF8)) std::atexit(restore_standard_streams);
    ReleaseSRWLockExclusive(&switching_code_page);
}

void restore_standard_streams() {
    const UINT original = original_output_code_page.load(std::memory_order_acquire);
    if (original != 0) SetConsoleOutputCP(original);
}

}  // namespace orvane
