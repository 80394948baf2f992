#include <windows.h>

#include <string>

#include "passthrough/thread_name.hpp"

namespace orvane {

void name_this_thread(const char* name) noexcept {
    // SetThreadDescription is in kernel32 from Windows 10 1607 on; MinGW's
    // headers do not declare it, so it is looked up.
    using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) return;
    const auto set_description = reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "SetThreadDescription")));
    if (set_description == nullptr) return;
    const std::string narrow(name);
    const std::wstring wide(narrow.begin(), narrow.end());  // the names are ASCII
    set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace orvane
