#include "passthrough/stream_start.hpp"

namespace orvane {

// Under Wine, MME's capture can take two seconds to deliver its first
// buffer, while the output's primed silence lasts a quarter of one. Once
// every queued buffer has played, Wine stops and resets the output, and the
// writes after it wait up to a second and a half for it to start again; the
// input piled up meanwhile stays ahead of the output for good, and Wine
// drops the tail of a capture packet each time a buffer is handed back to
// it (157 frames in every 2048). Silence written while the input is not yet
// there keeps the output from running dry; where the host held the feed
// up all the same, the input that piled up is left out before the first
// block.
bool feed_output_until_input_starts() noexcept {
    return true;
}

}  // namespace orvane
