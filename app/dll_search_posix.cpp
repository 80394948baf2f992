/*
 * Lets main make the same first call on every platform.
 */
#include "app/dll_search.hpp"

namespace orvane {

void load_dlls_from_system32_only() {}

}  // namespace orvane
