// The start/stop toggle and the worker that plays the default input device
// back on the default output device, block by block.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "devices/audio_system.hpp"
#include "devices/catalogue.hpp"
#include "passthrough/block_stream.hpp"
#include "passthrough/lines.hpp"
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
    // Every line goes to `lines`, which the window's thread must be able to
    // hand a line to without waiting.
    Passthrough(const DeviceCatalogue& catalogue, StreamOpener open_stream, Lines& lines,
                Allowances allowances = {});
    Passthrough(const Passthrough&) = delete;
    Passthrough& operator=(const Passthrough&) = delete;

    // The button's action, on the main thread: starts a worker for the
    // selected text, or tells the running one to stop. No press is lost: a
    // press while a worker is still starting asks it to stop before it
    // opens its stream, and a press while its stream is closing asks it to
    // start again once closed; the next press takes either back. Never
    // throws, never waits.
    void on_click(std::string selected_text);

    // The worker's body: look up, open, copy blocks until told to stop.
    // Reports its own failure on `err`, once, when it meets it, and never
    // throws. Returns false when a call into the stream overran its
    // allowance and the worker was given up: it has then touched nothing
    // shared since but its stream and its turn at the audio system, which
    // it closed and let go, and must not touch this object any more.
    bool long_running_task(const std::string& selected_text);

    // True from the press that starts a worker until that worker has ended
    // or the stall watch has given it up (it may then still be stuck).
    bool worker_alive() const { return phase_.load() != Phase::idle; }

    // Set by the worker once it has its parameters, cleared by the toggle.
    // Stays set after a failed worker, so the next press only clears it.
    std::atomic<bool> thread_running{false};

private:
    // Where the one worker is; each move is one atomic step, so that a press
    // and the worker never both decide. One worker at a time: a press starts
    // one only from `idle`.
    enum class Phase : unsigned char {
        idle,           // no worker (or one given up)
        starting,       // a worker looks up its parameters; the flag is not set yet
        stop_asked,     // the same, and a press since asked for a stop
        running,        // the worker set the flag and opens or runs its stream
        stopping,       // a press cleared the flag; the worker finishes and closes
        restart_asked,  // the same, and a press since asked for a new start
    };

    void run_worker(std::string selected_text) noexcept;
    bool set_running();
    bool restarts();
    void give_up_stuck_worker(StreamStep step);

    const DeviceCatalogue& devices_;
    StreamOpener open_stream_;
    Lines& lines_;
    const Allowances allowances_;
    std::atomic<Phase> phase_{Phase::idle};
    // The text of the press that asked for a restart: written by the window's
    // thread before it moves to `restart_asked`, read by the worker once it
    // has moved on from there.
    std::string restart_text_;
};

}  // namespace orvane
