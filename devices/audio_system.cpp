#include "devices/audio_system.hpp"

#include <mutex>

#if defined(__linux__)
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#endif

namespace orvane {

#if defined(__linux__)
namespace {
// The library writes its own reports here; they are not this program's.
void discard_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void discard_jack_message(const char*) {}
}  // namespace
#endif

void silence_audio_backends() {
#if defined(__linux__)
    snd_lib_error_set_handler(discard_alsa_message);
    jack_set_error_function(discard_jack_message);
    jack_set_info_function(discard_jack_message);
#endif
}

std::string describe_audio_error(PaError error) {
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
            text += " (";
            text += host->errorText;
            text += ")";
        }
    }
    return text;
}

AudioSystem::AudioSystem() {
    silence_audio_backends();
    if (const PaError error = Pa_Initialize(); error != paNoError) {
        throw AudioError("could not initialise the audio system: " + describe_audio_error(error));
    }
}

AudioSystem::~AudioSystem() {
    Pa_Terminate();
}

void keep_initialised_while_jack_is_used() {
    if (Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0) return;
    static std::once_flag kept;
    std::call_once(kept, [] { Pa_Initialize(); });
}

}  // namespace orvane
