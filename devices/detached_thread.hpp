// Threads that nobody waits for: a worker, its watch, a listing that may
// outlive the wait for it.
#pragma once

#include <functional>

namespace orvane {

// Runs `body` on a new thread that is detached from its start. Throws
// std::system_error when no thread can be had.
//
// Not std::thread and then detach(): a thread that has already ended by the
// time it is let go leaves MinGW's winpthreads a record that it recycles for
// the next thread while the ended one, still on its way out, writes to it;
// the next thread can then spin for ever on a lock in that record. A thread
// started detached gives its record back itself, once it no longer uses it.
void start_detached(std::function<void()> body);

}  // namespace orvane
