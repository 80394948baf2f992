// Where the program's DLLs come from.
#pragma once

namespace orvane {

// Windows: a DLL that LoadLibrary is asked for by name, by PortAudio, Qt or
// Windows' own libraries, is looked for in System32 only, and no longer in
// the folder of the .exe (often Downloads, where any site may have left a
// file), the current directory or PATH. Called first thing in main, before
// anything loads a library. The DLLs the .exe imports are resolved before
// main; the .exe's load configuration asks the same for them
// (app/load_config_mingw.cpp). Should Windows refuse, the program ends
// with one line and status 1 before it loads anything.
//
// POSIX: the dynamic linker never looks beside the executable; nothing to do.
void load_dlls_from_system32_only();

}  // namespace orvane
