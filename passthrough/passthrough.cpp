#include "passthrough/passthrough.hpp"

#include <exception>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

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

Passthrough::Passthrough(const DeviceCatalogue& catalogue, StreamOpener open_stream,
                         std::ostream& out, std::ostream& err, Allowances allowances)
    : devices_(catalogue),
      open_stream_(std::move(open_stream)),
      out_(out),
      err_(err),
      allowances_(allowances) {}

void Passthrough::on_click(std::string selected_text) {
    if (thread_running.load()) {
        thread_running.store(false);
        return;
    }
    if (devices_.empty()) {
        err_ << "orvane: there is no audio input device to pass through" << std::endl;
        return;
    }
    bool idle = false;
    if (!worker_alive_.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return;
    // With no worker alive, only a worker given up inside a call that has
    // not returned holds the turn: a new one would only wait for it.
    if (audio_turn_taken()) {
        worker_alive_.store(false, std::memory_order_release);
        err_ << "orvane: pass-through not started: " << AUDIO_SYSTEM_HELD << std::endl;
        return;
    }
    try {
        // Detached: the process never waits for a worker when it ends.
        std::thread(&Passthrough::run_worker, this, std::move(selected_text)).detach();
    } catch (const std::exception& e) {
        worker_alive_.store(false, std::memory_order_release);
        err_ << "orvane: could not start the pass-through: " << e.what() << std::endl;
    }
}

void Passthrough::run_worker(const std::string& selected_text) {
    name_this_thread("pass-through");
    // A worker that was given up has already been replaced by the watch.
    if (long_running_task(selected_text)) {
        // Last touch of this object by the worker.
        worker_alive_.store(false, std::memory_order_release);
    }
}

bool Passthrough::long_running_task(const std::string& selected_text) {
    std::shared_ptr<StallWatch> watch;
    // A failure is told once, the moment it is met, before any cleanup that
    // may block; never by a worker that was given up, whose line is out.
    bool told = false;
    const auto tell = [&](const std::string& why) {
        if (told || (watch && !watch->rest())) return;
        told = true;
        err_ << "orvane: pass-through failed: " << why << std::endl;
    };
    try {
        const auto params = get_device_params_by_name(devices_, selected_text, out_);
        if (!params) {
            throw std::runtime_error("no input device matches " + quoted_form(selected_text));
        }
        out_ << "start " << escape_controls(selected_text) << "   " << params->channels << "  "
             << params->sample_rate << std::endl;
        thread_running.store(true);

        watch = StallWatch::start([this](StreamStep step) { give_up_stuck_worker(step); });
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
            // up.
            // The first block's write is timed as its read is: it waits for
            // the output to start taking sound, which on PulseAudio through
            // Wine's MME sits behind what the sink rendered before the
            // stream came (docs/architecture.md).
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
        if (!told) out_ << "stop" << std::endl;
    } catch (const std::exception& e) {
        tell(e.what());
    } catch (...) {
        tell("an unknown failure");
    }
    return !watch || watch->finish();
}

void Passthrough::give_up_stuck_worker(StreamStep step) {
    const char* during = step == StreamStep::opening       ? "while the stream was opening"
                         : step == StreamStep::first_block ? "before the stream's first block"
                         : step == StreamStep::block       ? "during a block"
                                                           : "while the stream was closing";
    err_ << "orvane: pass-through failed: the audio device stopped answering " << during
         << "; restart orvane to use the audio devices again" << std::endl;
    // As after any failed worker: the flag stays set, so the next press
    // clears it and the one after starts a new worker.
    worker_alive_.store(false, std::memory_order_release);
}

}  // namespace orvane
