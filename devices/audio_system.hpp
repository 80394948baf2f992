// RAII access to PortAudio and the error type that carries its failures.
#pragma once

#include <portaudio.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

namespace orvane {

class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// PortAudio's text for an error, with the host API's own message where the
// failure came from below PortAudio.
std::string describe_audio_error(PaError error);

// One use of the audio system: initialised on construction, terminated on
// destruction. PortAudio's API takes calls from one thread at a time, so a
// use holds the process's one turn at it for its whole life, abandoned or
// not: a use on another thread waits until this one has ended, also while
// this one is stuck in a call that returns late or never. A thread never
// holds two at once: the second would wait for itself.
class AudioSystem {
public:
    AudioSystem();
    // Asks `may_go_on` once its turn has come, and throws without
    // initialising when the answer is no.
    explicit AudioSystem(const std::function<bool()>& may_go_on);
    ~AudioSystem();
    // Leaves the audio system initialised: the destructor makes no call.
    void abandon() noexcept { abandoned_ = true; }
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

private:
    std::unique_lock<std::mutex> turn_;
    bool abandoned_ = false;
};

// PortAudio's JACK layer asserts, and so aborts the whole process, when the
// audio system is terminated after the JACK server it connected to has gone
// away. Once a stream may depend on JACK, the process therefore keeps one
// initialisation of its own until it ends, made within that stream's turn;
// later uses count on top of it, and terminating them never reaches the JACK
// layer.
void keep_initialised_while_jack_is_used();

}  // namespace orvane
