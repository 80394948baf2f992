#include "passthrough/failed_stream.hpp"

namespace orvane {

// ALSA's PulseAudio plugin, which PipeWire's PulseAudio service is reached
// through too, never returns from closing a stream whose server was killed:
// snd_pcm_drop waits for libpulse's mainloop lock, which the mainloop's own
// thread keeps while it waits for ever to free the dead connection's memory.
// Left open, the stream costs its memory and that thread; a new stream
// connects afresh once the server is back. PortAudio's device list is then
// kept as it was read, which names ALSA's default devices as before.
bool close_after_failure() noexcept {
    return false;
}

}  // namespace orvane
