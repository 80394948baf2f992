#include <pthread.h>

#include "passthrough/thread_name.hpp"

namespace orvane {

void name_this_thread(const char* name) noexcept {
    pthread_setname_np(pthread_self(), name);  // a name is a help, not a need
}

}  // namespace orvane
