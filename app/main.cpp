#include <exception>
#include <iostream>

#include "app/dll_search.hpp"
#include "app/orvane.hpp"
#include "app/standard_streams.hpp"

int main() {
    orvane::load_dlls_from_system32_only();
    orvane::prepare_standard_streams();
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
