/*
 * Passes a callable to a new pthread through the single void pointer that pthread_create allows,
 * as a heap-allocated std::function. start_detached owns that copy until the thread exists, and
 * run_body from then on.
 */
#include "devices/detached_thread.hpp"

#include <pthread.h>

#include <memory>
#include <system_error>
#include <utility>

namespace orvane {

namespace {

extern "C" void* run_body(void* body) {
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
    return nullptr;
}

// The attributes of a detached thread, given back however the start ends.
class DetachedAttributes {
public:
    DetachedAttributes() {
        // A throw here skips the destructor, so attributes that failed to initialise are never
        // destroyed.
        if (const int error = pthread_attr_init(&attributes_)) {
            throw std::system_error(error, std::generic_category());
        }
        pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_DETACHED);
    }
    ~DetachedAttributes() { pthread_attr_destroy(&attributes_); }
    DetachedAttributes(const DetachedAttributes&) = delete;
    DetachedAttributes& operator=(const DetachedAttributes&) = delete;
    const pthread_attr_t* get() const { return &attributes_; }

private:
    pthread_attr_t attributes_;
};

}  // namespace

void start_detached(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const DetachedAttributes attributes;
    pthread_t thread;
    if (const int error = pthread_create(&thread, attributes.get(), run_body, owned.get())) {
        throw std::system_error(error, std::generic_category());
    }
    // The thread may have deleted the body already; release() only forgets the pointer. A failed
    // create throws before this, leaving `owned` to free it.
    owned.release();  // the thread's now
}

}  // namespace orvane
