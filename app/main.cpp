#include <exception>
#include <iostream>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "app/orvane.hpp"
#include "app/own_stderr.hpp"

int main() {
#if defined(_WIN32)
    // The diagnostic lines are UTF-8; the console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
#endif
    orvane::keep_stderr_for_own_lines();
    // The last line of defence: a start-up failure is one line and a non-zero status.
    try {
        return orvane::orvane();
    } catch (const std::exception& failure) {
        std::cerr << "orvane: " << failure.what() << std::endl;
    } catch (...) {
        std::cerr << "orvane: start-up failed for an unknown reason" << std::endl;
    }
    return 1;
}
