#include <windows.h>

#include <cstdlib>

#include "app/console_events.hpp"
#include "app/process_end.hpp"
#include "app/standard_streams.hpp"

namespace orvane {
namespace {

// The console's output code page as it was at start; 0 while unchanged.
UINT original_output_code_page = 0;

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
            // window's close instead, with the status that handler gives.
            restore_standard_streams();
            end_process_at_once(static_cast<int>(STATUS_CONTROL_C_EXIT));
        default:
            return false;
    }
}

void prepare_standard_streams() {
    // Returning from main and Qt's own exit() run exit handlers; Ctrl+C,
    // closing the console, logoff and shutdown run the console's handlers.
    SetConsoleCtrlHandler(end_on_console_event, TRUE);
    // The diagnostic lines are UTF-8; a console shows them as such. Output
    // into a pipe or a file is not touched by this.
    const UINT original = GetConsoleOutputCP();
    if (original == 0 || original == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    original_output_code_page = original;
    std::atexit(restore_standard_streams);
}

void restore_standard_streams() {
    if (original_output_code_page != 0) SetConsoleOutputCP(original_output_code_page);
}

}  // namespace orvane
