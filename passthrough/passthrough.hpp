// The start/stop toggle and the worker that plays the default input device
// back on the default output device, block by block.
#pragma once

#include <atomic>
#include <chrono>
#include <iosfwd>
#include <string>

#include "devices/catalogue.hpp"
#include "passthrough/block_stream.hpp"
#include "passthrough/stream_shape.hpp"

namespace orvane {

class Passthrough {
public:
    // Everything given here must outlive every worker this object starts.
    Passthrough(const DeviceCatalogue& devices, StreamOpener open_stream, std::ostream& out,
                std::ostream& err);
    Passthrough(const Passthrough&) = delete;
    Passthrough& operator=(const Passthrough&) = delete;

    // The button's action, on the main thread: starts a worker for the
    // selected text, or tells the running one to stop. Never throws.
    void on_click(std::string selected_text);

    // The worker's body: look up, open, copy blocks until told to stop.
    // Reports its own failure on `err` and never throws. Returns false when
    // a call into the stream, or the wait for its turn at the audio system,
    // overran its allowance and the worker was given up: it has then touched
    // nothing shared since but that turn, which it lets go, and must not.
    bool long_running_task(const std::string& selected_text);

    // True from the press that starts a worker until that worker has ended.
    bool worker_alive() const { return worker_alive_.load(std::memory_order_acquire); }

    // Set by the worker once it has its parameters, cleared by the toggle.
    // Stays set after a failed worker, so the next press only clears it.
    std::atomic<bool> thread_running{false};

    // How long one step may take before the worker is given up: waiting for
    // the turn at the audio system, one read or write, and each step of
    // opening, stopping and closing (the allowance the stream asks for).
    // A JACK server waits 5 s for a client that does not answer one of its
    // notifications, as libjack's own threads sometimes fail to while
    // another client of the process closes; opening or closing, which may
    // close a capture and a playback client, outlasts two such waits.
    static constexpr std::chrono::seconds OPENING_ALLOWANCE{12};
    static constexpr std::chrono::seconds BLOCK_ALLOWANCE{2};
    static constexpr std::chrono::seconds CLOSING_ALLOWANCE{12};

private:
    void run_worker(const std::string& selected_text);
    void give_up_stuck_worker();

    const DeviceCatalogue& devices_;
    StreamOpener open_stream_;
    std::ostream& out_;
    std::ostream& err_;
    // One worker at a time: a press that finds a worker still starting (its
    // flag not yet set) or still finishing its last block is ignored, so the
    // two can never share the one flag.
    std::atomic<bool> worker_alive_{false};
};

}  // namespace orvane
