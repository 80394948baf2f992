// A full-duplex stream seen as blocks of interleaved samples of the stream's
// format.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "devices/catalogue.hpp"
#include "passthrough/stream_shape.hpp"

namespace orvane {

// The steps of a stream's life, each with an allowance of its own.
enum class StreamStep {
    opening,      // initialising the audio system, opening and starting the stream
    first_block,  // the first read, which waits for the device to start delivering
    block,        // each later read, and every write
    closing,      // stopping, closing, ending the use of the audio system
};

class BlockStream {
public:
    virtual ~BlockStream() = default;
    // Fills the whole block, waiting until the frames are there.
    virtual void read(std::span<Sample> block) = 0;
    // Hands the whole block over, waiting until the stream has taken it.
    virtual void write(std::span<const Sample> block) = 0;
    // Lets what was written play out. Closing happens on destruction, on
    // every path, as far as the stream's hooks allow.
    virtual void stop() = 0;
};

// What a stream asks of its worker.
struct StreamHooks {
    // Asked before each call into the audio system that the stream makes on
    // its own (initialising, opening, starting, closing, ending its use of
    // the audio system), with the step the call belongs to. False when the
    // stream is not to make it: once its worker has been given up, every
    // opening step; the stream then throws, closing what it opened as far
    // as it is allowed to.
    std::function<bool(StreamStep)> may_call;
    // Tells a failure the moment the stream meets it, before the cleanup
    // that follows, which may block; the exception thrown after it carries
    // the same text and is not told again.
    std::function<void(const char*)> report;
    // How long the stream waits for its turn at the audio system.
    std::chrono::steady_clock::duration turn_allowance;
};

// Opens a running stream with the given parameters or throws.
using StreamOpener = std::function<std::unique_ptr<BlockStream>(const DeviceParams&, StreamHooks)>;

}  // namespace orvane
