// A DLL planted under the name of one that orvane.exe loads. Should anything
// load it, it leaves a file of its own name in ORVANE_PLANTED_MARKERS and
// ends the process at once with status 42: a run that shows a window ran
// none of them, and the marker says which one did.
#include <windows.h>

#include <string>

namespace {

constexpr UINT planted_dll_ran = 42;

std::wstring this_file_name(HINSTANCE self) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    const std::wstring whole(path, length < MAX_PATH ? length : 0);
    return whole.substr(whole.find_last_of(L"\\/") + 1);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t markers[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ORVANE_PLANTED_MARKERS", markers, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        const std::wstring marker = std::wstring(markers, length) + L"\\" + this_file_name(self);
        const HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    TerminateProcess(GetCurrentProcess(), planted_dll_ran);
    return FALSE;
}
