// Raises a console event in orvane's own console set-up and reports how the
// process ended. Run as `console_event_probe EVENT PAGE` in a console: it
// sets the console's output code page to PAGE and starts itself again as a
// child in the same console, which loads console_event_detach.dll from its
// own folder, prepares the standard streams as orvane does and raises the
// event: c to the whole console, as Ctrl+C does; break, close, logoff and
// shutdown straight to the handler (only Windows itself raises the last
// three, and Wine 8 delivers no Ctrl+Break that GenerateConsoleCtrlEvent
// raises, to the console or to a process group). The parent then prints the
// child's exit status and the console's output code page.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/console_events.hpp"
#include "app/standard_streams.hpp"
#include "console_sharing.hpp"

namespace {

using orvane::testing_support::outlive_the_event;
using orvane::testing_support::own_folder;

int child(const char* event) {
    if (LoadLibraryA((own_folder() + "console_event_detach.dll").c_str()) == nullptr) return 3;
    orvane::prepare_standard_streams();
    if (std::strcmp(event, "c") == 0) {
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    } else if (std::strcmp(event, "break") == 0) {
        orvane::handle_console_event(CTRL_BREAK_EVENT);
    } else if (std::strcmp(event, "close") == 0) {
        orvane::handle_console_event(CTRL_CLOSE_EVENT);
    } else if (std::strcmp(event, "logoff") == 0) {
        orvane::handle_console_event(CTRL_LOGOFF_EVENT);
    } else if (std::strcmp(event, "shutdown") == 0) {
        orvane::handle_console_event(CTRL_SHUTDOWN_EVENT);
    }
    Sleep(20000);  // the handler's thread ends the process long before
    return 1;
}

int parent(const char* event, UINT code_page) {
    SetConsoleCtrlHandler(outlive_the_event, TRUE);
    SetConsoleOutputCP(code_page);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" child " + event;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::printf("could not start the child: %lu\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("event %s status %lu code page %u\n", event, status, GetConsoleOutputCP());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "child") == 0) return child(argv[2]);
    if (argc == 3) return parent(argv[1], static_cast<UINT>(std::strtoul(argv[2], nullptr, 10)));
    return 2;
}
