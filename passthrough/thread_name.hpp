// Names the calling thread, for debuggers, `top -H` and the tests that tell
// orvane's own threads from those the audio libraries start.
#pragma once

namespace orvane {

// At most 15 characters, as Linux keeps them.
void name_this_thread(const char* name) noexcept;

}  // namespace orvane
