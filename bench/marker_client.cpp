// A JACK client that plays a click on its outputs every quarter second and
// listens for it on its inputs: the frames between the two are the delay of
// whatever passes the sound from one to the other. Prints one line per click
// heard, then a summary when it gets SIGTERM.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr jack_nframes_t SPACING = 12000;  // frames between clicks
jack_port_t* outputs[2];
jack_port_t* inputs[2];
jack_nframes_t clock = 0;  // frames since start, written by the process thread
jack_nframes_t last_click = 0;
bool waiting = false;
std::atomic<long> sent{0};
std::vector<jack_nframes_t> delays;  // reserved up front; only the process thread appends
std::atomic<std::size_t> heard{0};
long sent_when_first_heard = 0;  // the clicks before it went out before the stream ran
volatile std::sig_atomic_t stopping = 0;

int process(jack_nframes_t frames, void*) {
    auto* out0 = static_cast<float*>(jack_port_get_buffer(outputs[0], frames));
    auto* out1 = static_cast<float*>(jack_port_get_buffer(outputs[1], frames));
    auto* in0 = static_cast<const float*>(jack_port_get_buffer(inputs[0], frames));
    std::fill(out0, out0 + frames, 0.0f);
    std::fill(out1, out1 + frames, 0.0f);
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const jack_nframes_t now = clock + i;
        if (waiting && in0[i] > 0.25f) {
            if (delays.empty()) sent_when_first_heard = sent;
            if (delays.size() < delays.capacity()) delays.push_back(now - last_click);
            heard = delays.size();
            waiting = false;
        }
        if (now % SPACING == 0 && now > 0) {
            out0[i] = out1[i] = 0.5f;
            last_click = now;
            waiting = true;
            ++sent;
        }
    }
    clock += frames;
    return 0;
}

}  // namespace

int main() {
    std::signal(SIGTERM, [](int) { stopping = 1; });
    delays.reserve(100000);
    jack_status_t status{};
    jack_client_t* client = jack_client_open("orvane-bench", JackNoStartServer, &status);
    if (client == nullptr) return 1;
    outputs[0] = jack_port_register(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    outputs[1] = jack_port_register(client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    inputs[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inputs[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, process, nullptr);
    if (jack_activate(client) != 0) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    jack_deactivate(client);
    std::vector<jack_nframes_t> sorted(delays.begin(), delays.begin() + heard.load());
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) {
        std::printf("clicks %ld heard 0\n", sent.load());
    } else {
        // Of the clicks from the first one heard on, all but one still on
        // its way when the stream ended should have come back.
        const long due = sent - sent_when_first_heard + 1 - (waiting ? 1 : 0);
        std::printf("clicks %ld heard %zu min %u median %u max %u missed %ld\n", sent.load(),
                    sorted.size(), sorted.front(), sorted[sorted.size() / 2], sorted.back(),
                    std::max(0L, due - static_cast<long>(sorted.size())));
    }
    jack_client_close(client);
    return 0;
}
