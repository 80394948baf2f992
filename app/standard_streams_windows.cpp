#include <windows.h>

#include "app/standard_streams.hpp"

namespace orvane {

void prepare_standard_streams() {
    // The diagnostic lines are UTF-8; a console shows them as such. Output
    // into a pipe or a file is not touched by this.
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace orvane
