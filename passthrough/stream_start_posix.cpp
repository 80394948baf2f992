#include "passthrough/stream_start.hpp"

namespace orvane {

// PortAudio's ALSA and JACK streams are read as they come: nothing lost at
// their start has been seen that silence would spare.
bool feed_output_until_input_starts() noexcept {
    return false;
}

}  // namespace orvane
