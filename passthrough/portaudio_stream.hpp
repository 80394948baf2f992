// The PortAudio duplex stream on the default input and output devices.
#pragma once

#include <memory>

#include "passthrough/block_stream.hpp"

namespace orvane {

// Initialises the audio system for this stream's own use, opens a blocking
// full-duplex stream on the default devices and starts it. Every call it
// makes on its own, to open, close or clean up, is asked of the hooks first.
std::unique_ptr<BlockStream> open_default_duplex_stream(const DeviceParams& params,
                                                        StreamHooks hooks);

}  // namespace orvane
