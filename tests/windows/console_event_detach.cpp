// Loaded by the console event probe: says so on the console should the
// process end by ExitProcess, which runs every DLL's detach code, and not by
// TerminateProcess, which runs none.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A null `reserved` is FreeLibrary's detach, not the process's end.
    if (reason != DLL_PROCESS_DETACH || reserved == nullptr) return TRUE;
    static const char line[] = "detach code ran\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
    return TRUE;
}
