// Starts a real orvane.exe on the console it runs in and ends it by one of
// the events Windows raises for a program with a window and a console, the
// way Windows raises it. Run as `console_event_launcher ORVANE EVENT PAGE
// [REPORT]`:
// it sets the console's output code page to PAGE, starts ORVANE, waits for
// its window, loads console_event_detach.dll from its own folder into it (by
// a thread of orvane's running LoadLibrary) and raises EVENT:
//   keyboard      nothing: it prints `ready for the keyboard` and waits
//                 for orvane's end, for a Ctrl+C typed at the terminal
//   ctrl-c        Ctrl+C to every process of the console, as the keyboard's
//                 does (GenerateConsoleCtrlEvent, group 0; Wine sends it to
//                 the caller's group, which orvane is started in)
//   ctrl-break    Ctrl+Break to orvane's own process group, started with
//                 CREATE_NEW_PROCESS_GROUP (GenerateConsoleCtrlEvent)
//   thread-break  CTRL_BREAK_EVENT and CTRL_CLOSE_EVENT (closing the
//   thread-close  console) as the console host delivers them: a new thread of
//                 orvane's at kernelbase's CtrlRoutine with the event. Wine 8
//                 raises neither from a console; and its CtrlRoutine drops
//                 every event, not only Ctrl+C as Windows does, in a process
//                 started with CREATE_NEW_PROCESS_GROUP, so orvane is started
//                 in the launcher's group for these
//   logoff        WM_QUERYENDSESSION, then WM_ENDSESSION, to orvane's window,
//   shutdown      as Windows sends them at the session's end: lParam
//   closeapp      ENDSESSION_LOGOFF, 0, ENDSESSION_CLOSEAPP (an installer's
//                 Restart Manager)
//   cancelled     the same with a session end that was called off
//                 (WM_ENDSESSION's wParam FALSE), then the window's close
// It prints `query answered N` for the end-session messages, then
// `event EVENT status S code page P`: orvane's exit status and the
// console's output code page once orvane has ended; its lines go to the file
// REPORT too, so that a test tells a console that showed nothing from a
// launcher that did nothing.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console_sharing.hpp"

namespace {

using orvane::testing_support::outlive_the_event;
using orvane::testing_support::own_folder;

std::FILE* report = nullptr;

// One line on the console, and in the report.
void say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    std::fflush(stdout);
    va_end(arguments);
    if (report == nullptr) return;
    va_start(arguments, format);
    std::vfprintf(report, format, arguments);
    std::fflush(report);
    va_end(arguments);
}

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK match_window(HWND window, LPARAM search_address) {
    auto& search = *reinterpret_cast<WindowSearch*>(search_address);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char title[16] = {};
    GetWindowTextA(window, title, sizeof title);
    if (owner != search.process || !IsWindowVisible(window) || std::strcmp(title, "orvane") != 0)
        return TRUE;
    search.found = window;
    return FALSE;
}

// orvane's shown top-level window, once it is there; null should orvane end first.
HWND wait_for_window(const PROCESS_INFORMATION& process) {
    for (int tries = 0; tries < 1200; ++tries) {
        WindowSearch search{process.dwProcessId, nullptr};
        EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
}

// Runs `routine(argument)` on a new thread of `process`, as Windows' console
// host does with CtrlRoutine; waits for its end when `wait` is set.
bool run_in(HANDLE process, const char* module, const char* routine, void* argument, bool wait) {
    const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(module), routine)));
    if (start == nullptr) return false;
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, start, argument, 0, nullptr);
    if (thread == nullptr) return false;
    if (wait) WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

// console_event_detach.dll in orvane: it says so on attach, and again should
// the process end by way of any DLL's detach code.
bool load_detach_probe(HANDLE process) {
    const std::string path = own_folder() + "console_event_detach.dll";
    void* remote =
        VirtualAllocEx(process, nullptr, path.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    return remote != nullptr &&
           WriteProcessMemory(process, remote, path.c_str(), path.size() + 1, nullptr) &&
           run_in(process, "kernel32.dll", "LoadLibraryA", remote, true);
}

// Sends as Windows does at a session's end, which waits a while for each window.
LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool* answered) {
    DWORD_PTR result = 0;
    *answered =
        SendMessageTimeoutA(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 20000, &result) != 0;
    return static_cast<LRESULT>(result);
}

struct EndSession {
    const char* name;
    LPARAM reason;
    bool ends;
};

constexpr EndSession end_sessions[] = {
    {"logoff", ENDSESSION_LOGOFF, true},
    {"shutdown", 0, true},
    {"closeapp", ENDSESSION_CLOSEAPP, true},
    {"cancelled", ENDSESSION_LOGOFF, false},
};

// Raises `event`; false, with a line that says why, where it could not be
// raised (Wine 8 raises no Ctrl+Break: its server refuses any console event
// but Ctrl+C, and kernelbase reports that as an invalid handle, error 6).
bool raise(const std::string& event, const PROCESS_INFORMATION& orvane, HWND window) {
    if (event == "keyboard") {
        say("ready for the keyboard\n");
        return true;
    }
    if (event == "ctrl-c") {
        if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return true;
    } else if (event == "ctrl-break") {
        if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, orvane.dwProcessId)) return true;
    } else if (event == "thread-break" || event == "thread-close") {
        const DWORD code = event == "thread-break" ? CTRL_BREAK_EVENT : CTRL_CLOSE_EVENT;
        if (run_in(orvane.hProcess, "kernelbase.dll", "CtrlRoutine",
                   reinterpret_cast<void*>(static_cast<DWORD_PTR>(code)), false))
            return true;
    } else {
        for (const EndSession& session : end_sessions) {
            if (event != session.name) continue;
            bool answered = false;
            const LRESULT answer = send(window, WM_QUERYENDSESSION, 0, session.reason, &answered);
            say("query answered %ld\n", answered ? static_cast<long>(answer) : -1L);
            send(window, WM_ENDSESSION, session.ends ? TRUE : FALSE, session.reason, &answered);
            // A session end that was called off leaves orvane running, its
            // window answering; the user's close then ends it.
            if (!session.ends && answered) PostMessageA(window, WM_CLOSE, 0, 0);
            return true;
        }
        say("no event %s\n", event.c_str());
        return false;
    }
    say("%s could not be raised: error %lu\n", event.c_str(), GetLastError());
    return false;
}

int launch(const char* orvane, const std::string& event, UINT code_page) {
    SetConsoleCtrlHandler(outlive_the_event, TRUE);
    SetConsoleOutputCP(code_page);
    std::string command = std::string("\"") + orvane + "\"";
    const DWORD flags = event == "ctrl-break" ? CREATE_NEW_PROCESS_GROUP : 0;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &startup, &process)) {
        say("could not start orvane: %lu\n", GetLastError());
        return 1;
    }
    const HWND window = wait_for_window(process);
    const bool ready = window != nullptr && load_detach_probe(process.hProcess);
    if (!ready) {
        say("orvane showed no window, or took no probe\n");
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    // An event that cannot be raised here is a finding, told on its line.
    if (!raise(event, process, window)) {
        TerminateProcess(process.hProcess, 1);
        return 0;
    }
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        say("orvane was still running 30 s after %s\n", event.c_str());
        TerminateProcess(process.hProcess, 1);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    say("event %s status %lu code page %u\n", event.c_str(), status, GetConsoleOutputCP());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    if (argc == 5) report = std::fopen(argv[4], "w");
    return launch(argv[1], argv[2], static_cast<UINT>(std::strtoul(argv[3], nullptr, 10)));
}
