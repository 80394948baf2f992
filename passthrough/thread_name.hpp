// Names the calling thread, for debuggers and `top -H`, and for the tests,
// which wait for the stall watch to end by its name. On Linux a thread starts
// with the name of the thread that started it, so those the audio libraries
// start from the worker are called "pass-through" too: the name does not
// tell the worker from them.
#pragma once

namespace orvane {

// At most 15 characters, as Linux keeps them.
void name_this_thread(const char* name) noexcept;

}  // namespace orvane
