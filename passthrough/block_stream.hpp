// A full-duplex stream seen as blocks of interleaved 16-bit samples.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "devices/catalogue.hpp"

namespace orvane {

class BlockStream {
public:
    virtual ~BlockStream() = default;
    // Fills the whole block, waiting until the frames are there.
    virtual void read(std::span<std::int16_t> block) = 0;
    // Hands the whole block over, waiting until the stream has taken it.
    virtual void write(std::span<const std::int16_t> block) = 0;
    // Lets what was written play out. Closing happens on destruction, on
    // every path.
    virtual void stop() = 0;
};

// Opens a running stream with the given parameters or throws.
using StreamOpener = std::function<std::unique_ptr<BlockStream>(const DeviceParams&)>;

}  // namespace orvane
