// The .exe's load configuration, which MSVC's runtime would bring along:
// DependentLoadFlags tells Windows 10 (1607) and later to resolve the DLLs
// the .exe imports from System32 only, not from its folder first. Windows
// reads a field of it only when the structure's Size covers that field.
//
// GNU ld 2.40 does not point the PE's Load Config directory at
// _load_config_used (it does so for _tls_used only), so the structure sits in
// a section of its own, which scripts/windows/point-load-config.py finds in
// the linked .exe and points the directory at; -Wl,--require-defined keeps
// it from the linker's garbage collection.
#include <windows.h>

#include <cstddef>

namespace {

// mingw-w64 10's IMAGE_LOAD_CONFIG_DIRECTORY64 ends at SEHandlerCount and
// calls DependentLoadFlags Reserved1. The rest is zero to the 0x140 bytes of
// current Windows SDKs' structure (and of Wine's own DLLs), so the loader
// sees the shape of a current MSVC-linked program: no Control Flow Guard, no
// security cookie for the loader to set (the runtime sets its own).
struct LoadConfiguration {
    IMAGE_LOAD_CONFIG_DIRECTORY64 known;
    unsigned char newer_fields[0x140 - sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64)];
};
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1) == 0x4E);
static_assert(sizeof(LoadConfiguration) == 0x140);

constexpr LoadConfiguration system32_only() {
    LoadConfiguration configuration{};
    configuration.known.Size = sizeof(LoadConfiguration);
    configuration.known.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;  // DependentLoadFlags
    return configuration;
}

}  // namespace

extern "C" __attribute__((section(".lcfg"))) constinit const LoadConfiguration _load_config_used =
    system32_only();
