#include "passthrough/passthrough.hpp"

#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "devices/detached_thread.hpp"
#include "devices/quoting.hpp"
#include "passthrough/stall_watch.hpp"
#include "passthrough/thread_name.hpp"

namespace orvane {

Allowances::duration Allowances::of(StreamStep step) const {
    switch (step) {
        case StreamStep::opening:
            return opening;
        case StreamStep::first_block:
            return first_block;
        case StreamStep::block:
            return block;
        case StreamStep::closing:
            return closing;
    }
    return closing;
}

Passthrough::Passthrough(const DeviceCatalogue& catalogue, StreamOpener open_stream, Lines& lines,
                         Allowances allowances)
    : devices_(catalogue),
      open_stream_(std::move(open_stream)),
      lines_(lines),
      allowances_(allowances) {}

void Passthrough::on_click(std::string selected_text) {
    while (true) {
        Phase phase = phase_.load();
        switch (phase) {
            case Phase::idle:
                // The flag a failed worker left set: this press only clears it.
                if (thread_running.exchange(false)) return;
                break;
            case Phase::starting:
                if (phase_.compare_exchange_strong(phase, Phase::stop_asked)) return;
                continue;
            case Phase::stop_asked:
                if (phase_.compare_exchange_strong(phase, Phase::starting)) return;
                continue;
            case Phase::running:
                if (phase_.compare_exchange_strong(phase, Phase::stopping)) {
                    thread_running.store(false);
                    return;
                }
                continue;
            case Phase::stopping:
                restart_text_ = std::move(selected_text);
                if (phase_.compare_exchange_strong(phase, Phase::restart_asked)) return;
                selected_text = std::move(restart_text_);
                continue;
            case Phase::restart_asked:
                if (phase_.compare_exchange_strong(phase, Phase::stopping)) return;
                continue;
        }
        // With no worker alive, only a worker given up inside a call that has
        // not returned holds the turn: a new one would only wait for it.
        if (audio_turn_taken()) {
            lines_.err({"orvane: pass-through not started: ", AUDIO_SYSTEM_HELD});
            return;
        }
        if (devices_.empty()) {
            lines_.err({"orvane: there is no audio input device to pass through"});
            return;
        }
        if (!phase_.compare_exchange_strong(phase, Phase::starting)) continue;
        try {
            // Detached: the process never waits for a worker when it ends.
            start_detached(
                [this, text = std::move(selected_text)]() mutable { run_worker(std::move(text)); });
        } catch (const std::exception& e) {
            phase_.store(Phase::idle);
            lines_.err({"orvane: could not start the pass-through: ", e.what()});
        }
        return;
    }
}

void Passthrough::run_worker(std::string selected_text) noexcept {
    name_this_thread("pass-through");
    // A worker that was given up has already been replaced by the watch.
    while (long_running_task(selected_text)) {
        if (!restarts()) return;
        selected_text = std::move(restart_text_);
    }
}

bool Passthrough::restarts() {
    Phase phase = phase_.load();
    while (true) {
        if (phase == Phase::restart_asked) {
            if (phase_.compare_exchange_weak(phase, Phase::starting)) return true;
        } else if (phase_.compare_exchange_weak(phase, Phase::idle)) {
            return false;  // the last touch of this object by the worker
        }
    }
}

bool Passthrough::set_running() {
    // Set before the move, so that a press that finds the worker running
    // clears a flag that is already set.
    thread_running.store(true);
    Phase starting = Phase::starting;
    if (phase_.compare_exchange_strong(starting, Phase::running)) return true;
    // A press asked for a stop while the worker was starting.
    thread_running.store(false);
    phase_.store(Phase::stopping);
    return false;
}

bool Passthrough::long_running_task(const std::string& selected_text) {
    std::shared_ptr<StallWatch> watch;
    try {
        watch = StallWatch::start([this](StreamStep step) { give_up_stuck_worker(step); });
    } catch (const std::exception& e) {
        lines_.err({"orvane: could not start the pass-through: ", e.what()});
        return true;
    }
    // A failure is told once, the moment it is met, before any cleanup that
    // may block; never by a worker that was given up, whose line is out.
    // Nothing here allocates, so that running out of memory is told too.
    bool told = false;
    const auto tell = [&](const char* why) noexcept {
        if (told || !watch->rest()) return;
        told = true;
        lines_.err({"orvane: pass-through failed: ", why});
    };
    try {
        std::ostringstream lookup;
        const auto params = get_device_params_by_name(devices_, selected_text, lookup);
        std::istringstream looked_up(lookup.str());
        for (std::string line; std::getline(looked_up, line);) lines_.out({line});
        if (!params) {
            throw std::runtime_error("no input device matches " + quoted_form(selected_text));
        }
        lines_.out({"start ", escape_controls(selected_text), "   ",
                    std::to_string(params->channels), "  ", std::to_string(params->sample_rate)});
        if (!set_running()) {
            lines_.out({"stop"});
            return watch->finish();
        }

        // Every call the stream makes on its own is asked of the watch. A
        // worker given up goes on with nothing once its stuck call has come
        // back, but closes what it opened: it still holds the turn, so no
        // other thread is in PortAudio, and a use left counted would keep
        // PortAudio from reading the devices afresh for the next stream.
        StreamHooks hooks{[watch, allowances = allowances_](StreamStep step) {
                              return watch->expect(step, allowances.of(step)) ||
                                     step == StreamStep::closing;
                          },
                          tell, allowances_.turn};
        std::unique_ptr<BlockStream> stream = open_stream_(*params, std::move(hooks));
        std::vector<Sample> block(CHUNK * static_cast<std::size_t>(params->channels));
        const auto expect = [&](StreamStep step) {
            return watch->expect(step, allowances_.of(step));
        };
        try {
            // The watch is asked before the flag is read, so that a worker
            // given up never touches it again, and after, so that the read is
            // ordered before whatever the watch does once it gives the worker
            // up. The first block's write is timed as its read is: it waits
            // for the output to start taking sound, which on PulseAudio
            // through Wine's MME sits behind what the sink rendered before
            // the stream came.
            StreamStep step = StreamStep::first_block;
            while (!watch->given_up() && thread_running.load() && expect(step)) {
                stream->read(block);
                if (!expect(step)) break;
                stream->write(block);
                step = StreamStep::block;
            }
            if (!expect(StreamStep::closing)) return false;
            stream->stop();
        } catch (const std::exception& e) {
            tell(e.what());  // while the failed stream is still as the failure left it
            if (!expect(StreamStep::closing)) return false;
        }
        stream.reset();  // closes the stream, then ends this use of the audio system
        if (!watch->finish()) return false;
        if (!told) lines_.out({"stop"});
    } catch (const std::exception& e) {
        tell(e.what());
    } catch (...) {
        tell("an unknown failure");
    }
    return watch->finish();
}

void Passthrough::give_up_stuck_worker(StreamStep step) {
    const char* during = step == StreamStep::opening       ? "while the stream was opening"
                         : step == StreamStep::first_block ? "before the stream's first block"
                         : step == StreamStep::block       ? "during a block"
                                                           : "while the stream was closing";
    lines_.err({"orvane: pass-through failed: the audio device stopped answering ", during,
                "; restart orvane to use the audio devices again"});
    // As after any failed worker: the flag stays set, so the next press
    // clears it and the one after starts a new worker.
    phase_.store(Phase::idle);
}

}  // namespace orvane
