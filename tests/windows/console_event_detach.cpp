// Loaded by the console event probe and launcher: says so on the console as
// it is loaded, and again should the process end by ExitProcess, which runs
// every DLL's detach code, and not by TerminateProcess, which runs none.
#include <windows.h>

namespace {

void say(const char* line, DWORD size) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, size, &written, nullptr);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    static const char loaded[] = "detach probe loaded\n";
    static const char ran[] = "detach code ran\n";
    if (reason == DLL_PROCESS_ATTACH) say(loaded, sizeof loaded - 1);
    // A null `reserved` is FreeLibrary's detach, not the process's end.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) say(ran, sizeof ran - 1);
    return TRUE;
}
