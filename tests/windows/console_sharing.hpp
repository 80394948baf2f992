// What the console event probes share: living on through the events they
// raise on their own console, and finding what lies beside them.
#pragma once

#include <windows.h>

#include <string>

namespace orvane::testing_support {

// A console handler for a process that shares the console of the one it
// raises events in: it gets them too, and lives on.
inline BOOL WINAPI outlive_the_event(DWORD) {
    return TRUE;
}

// The folder of this executable, with its trailing separator.
inline std::string own_folder() {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string path(self, length < MAX_PATH ? length : 0);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

}  // namespace orvane::testing_support
