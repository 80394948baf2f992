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
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;
};

// Routes the libraries below PortAudio (ALSA, JACK) away from stderr, where
// they report every absent card and server on an ordinary machine.
void silence_audio_backends();

}  // namespace orvane
