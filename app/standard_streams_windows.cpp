#include <windows.h>

#include <cstdlib>

#include "app/standard_streams.hpp"

namespace orvane {
namespace {

// The console's output code page as it was at start; 0 while unchanged.
UINT original_output_code_page = 0;

BOOL WINAPI restore_on_console_event(DWORD) {
    restore_standard_streams();
    return FALSE;  // the default handler ends the process as usual
}

}  // namespace

void prepare_standard_streams() {
    // The diagnostic lines are UTF-8; a console shows them as such. Output
    // into a pipe or a file is not touched by this.
    const UINT original = GetConsoleOutputCP();
    if (original == 0 || original == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    original_output_code_page = original;
    // Returning from main and Qt's own exit() run exit handlers; Ctrl+C and
    // closing the console run the console's handlers.
    std::atexit(restore_standard_streams);
    SetConsoleCtrlHandler(restore_on_console_event, TRUE);
}

void restore_standard_streams() {
    if (original_output_code_page != 0) SetConsoleOutputCP(original_output_code_page);
}

}  // namespace orvane
