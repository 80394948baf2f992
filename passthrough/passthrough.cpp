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

Passthrough::Passthrough(const DeviceCatalogue& devices, StreamOpener open_stream,
                         std::ostream& out, std::ostream& err)
    : devices_(devices), open_stream_(std::move(open_stream)), out_(out), err_(err) {}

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
    try {
        const auto params = get_device_params_by_name(devices_, selected_text, out_);
        if (!params) {
            throw std::runtime_error("no input device matches " + quoted_form(selected_text));
        }
        out_ << "start " << escape_controls(selected_text) << "   " << params->channels << "  "
             << params->sample_rate << std::endl;
        thread_running.store(true);

        watch = StallWatch::start([this] { give_up_stuck_worker(); }, OPENING_ALLOWANCE);
        // Every call the stream makes on its own is asked of the watch, so
        // that a worker given up makes none, whenever its stuck call returns.
        std::unique_ptr<BlockStream> stream =
            open_stream_(*params, [watch] { return watch->expect(CLOSING_ALLOWANCE); });
        std::vector<Sample> block(CHUNK * static_cast<std::size_t>(params->channels));
        // The watch is asked before the flag is read, so that a worker given
        // up never touches it again, and after, so that the read is ordered
        // before whatever the watch does once it gives the worker up.
        const auto keep_going = [&] {
            return !watch->given_up() && thread_running.load() && watch->expect(BLOCK_ALLOWANCE);
        };
        while (keep_going()) {
            stream->read(block);
            if (!watch->expect(BLOCK_ALLOWANCE)) break;
            stream->write(block);
        }
        if (!watch->expect(CLOSING_ALLOWANCE)) return false;
        stream->stop();
        stream.reset();  // closes the stream, then ends this use of the audio system
        if (!watch->finish()) return false;
        out_ << "stop" << std::endl;
    } catch (const std::exception& e) {
        if (watch && !watch->finish()) return false;
        err_ << "orvane: pass-through failed: " << e.what() << std::endl;
    } catch (...) {
        if (watch && !watch->finish()) return false;
        err_ << "orvane: pass-through failed for an unknown reason" << std::endl;
    }
    return true;
}

void Passthrough::give_up_stuck_worker() {
    err_ << "orvane: pass-through failed: the audio device stopped answering; "
            "its stream is left behind"
         << std::endl;
    // As after any failed worker: the flag stays set, so the next press
    // clears it and the one after starts a new worker.
    worker_alive_.store(false, std::memory_order_release);
}

}  // namespace orvane
