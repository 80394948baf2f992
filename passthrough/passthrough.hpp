// The start/stop toggle and the worker that plays the default input device
// back on the default output device, block by block.
#pragma once

#include <atomic>
#include <chrono>
#include <iosfwd>
#include <string>

#include "devices/audio_system.hpp"
#include "devices/catalogue.hpp"
#include "passthrough/block_stream.hpp"
#include "passthrough/stream_shape.hpp"

namespace orvane {

// How long each step may take before its worker is given up; what each
// costs, and why these values, is told in docs/architecture.md ("A worker's
// life and the stall watch").
struct Allowances {
    using duration = std::chrono::steady_clock::duration;
    duration turn = TURN_ALLOWANCE;                  // waiting for the turn at the audio system
    duration opening = std::chrono::seconds{12};     // each call of initialising, opening, starting
    duration first_block = std::chrono::seconds{6};  // the first read and the first write
    duration block = std::chrono::seconds{2};        // each later read and write
    duration closing = std::chrono::seconds{12};  // each call of stopping, closing, ending the use

    duration of(StreamStep step) const;
};

class Passthrough {
public:
    // Everything given here must outlive every worker this object starts.
    Passthrough(const DeviceCatalogue& catalogue, StreamOpener open_stream, std::ostream& out,
                std::ostream& err, Allowances allowances = {});
    Passthrough(const Passthrough&) = delete;
    Passthrough& operator=(const Passthrough&) = delete;

    // The button's action, on the main thread: starts a worker for the
    // selected text, or tells the running one to stop. Never throws and
    // never waits.
    void on_click(std::string selected_text);

    // The worker's body: look up, open, copy blocks until told to stop.
    // Reports its own failure on `err`, once, when it meets it, and never
    // throws. Returns false when a call into the stream overran its
    // allowance and the worker was given up: it has then touched nothing
    // shared since but its stream and its turn at the audio system, which
    // it closed and let go, and must not touch this object any more.
    bool long_running_task(const std::string& selected_text);

    // True from the press that starts a worker until that worker has ended.
    bool worker_alive() const { return worker_alive_.load(std::memory_order_acquire); }

    // Set by the worker once it has its parameters, cleared by the toggle.
    // Stays set after a failed worker, so the next press only clears it.
    std::atomic<bool> thread_running{false};

private:
    void run_worker(const std::string& selected_text);
    void give_up_stuck_worker(StreamStep step);

    const DeviceCatalogue& devices_;
    StreamOpener open_stream_;
    std::ostream& out_;
    std::ostream& err_;
    const Allowances allowances_;
    // One worker at a time: a press that finds a worker still starting (its
    // flag not yet set) or still finishing its last block is ignored, so the
    // two can never share the one flag.
    std::atomic<bool> worker_alive_{false};
};

}  // namespace orvane
