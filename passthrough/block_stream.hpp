// A full-duplex stream seen as blocks of interleaved samples of the stream's
// format.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "devices/catalogue.hpp"
#include "passthrough/stream_shape.hpp"

namespace orvane {

class BlockStream {
public:
    virtual ~BlockStream() = default;
    // Fills the whole block, waiting until the frames are there.
    virtual void read(std::span<Sample> block) = 0;
    // Hands the whole block over, waiting until the stream has taken it.
    virtual void write(std::span<const Sample> block) = 0;
    // Lets what was written play out. Closing happens on destruction, on
    // every path, as far as the stream's MayCall allows.
    virtual void stop() = 0;
};

// Asked by a stream before each call into the audio system that it makes on
// its own: closing, ending its use of the audio system, cleaning up after a
// failed open. False once its worker has been given up; the stream then
// makes no further call, and what it holds stays as it is: the worker has
// been reported as failed, and its stream is left behind.
using MayCall = std::function<bool()>;

// Opens a running stream with the given parameters or throws.
using StreamOpener = std::function<std::unique_ptr<BlockStream>(const DeviceParams&, MayCall)>;

}  // namespace orvane
