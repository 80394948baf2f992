#include <windows.h>

#include <cstdlib>
#include <iostream>

#include "app/dll_search.hpp"

namespace orvane {

void load_dlls_from_system32_only() {
    // Also applies to what a loaded DLL imports in turn.
    if (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    // Going on would load PortAudio's and Qt's DLLs from wherever they lie.
    std::cerr << "orvane: Windows would not limit the DLL search to System32 (error "
              << GetLastError() << ")" << std::endl;
    std::exit(EXIT_FAILURE);
}

}  // namespace orvane
