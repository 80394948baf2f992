// RAII access to PortAudio and the error type that carries its failures.
#pragma once

#include <portaudio.h>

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
// destruction. PortAudio counts initialisations, so uses may overlap.
class AudioSystem {
public:
    AudioSystem();
    ~AudioSystem();
    // Leaves the audio system initialised: the destructor makes no call.
    void abandon() noexcept { abandoned_ = true; }
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

private:
    bool abandoned_ = false;
};

// PortAudio's JACK layer asserts, and so aborts the whole process, when the
// audio system is terminated after the JACK server it connected to has gone
// away. Once a stream may depend on JACK, the process therefore keeps one use
// of the audio system of its own until it ends; later uses count on top of
// it, and terminating them never reaches the JACK layer.
void keep_initialised_while_jack_is_used();

}  // namespace orvane
