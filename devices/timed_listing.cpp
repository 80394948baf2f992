/*
 * Runs a blocking listing on a detached thread and waits a limited time for it. Both sides share
 * one Listing under its mutex: the thread stores a catalogue or an exception, and the caller takes
 * it or gives up.
 */
#include "devices/timed_listing.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include "devices/detached_thread.hpp"

namespace orvane {

namespace {

// Shared with the listing thread, which may outlive the wait for it.
struct Listing {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<DeviceCatalogue> catalogue;
    std::exception_ptr failure;
};

}  // namespace

std::optional<DeviceCatalogue> list_within(DeviceCatalogue (*list)(),
                                           std::chrono::steady_clock::duration allowance) {
    auto listing = std::make_shared<Listing>();
    try {
        start_detached([listing, list] {
            std::optional<DeviceCatalogue> catalogue;
            std::exception_ptr failure;
            try {
                // Called without the mutex: wait_for must retake it to return, so holding it here
                // would stretch the wait past the allowance.
                catalogue = list();
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(listing->mutex);
            listing->catalogue = std::move(catalogue);
            listing->failure = failure;
            listing->finished = true;
            listing->done.notify_one();
        });
    } catch (const std::system_error&) {
        // No allowance applies on this path, and a failure of the listing reaches the caller
        // directly.
        return list();
    }
    std::unique_lock lock(listing->mutex);
    if (!listing->done.wait_for(lock, allowance, [&] { return listing->finished; })) {
        return std::nullopt;
    }
    if (listing->failure) std::rethrow_exception(listing->failure);
    return std::move(listing->catalogue);
}

}  // namespace orvane
