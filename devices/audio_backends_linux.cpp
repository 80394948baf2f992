#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include "devices/audio_backends.hpp"

namespace orvane {
namespace {
// The library writes its own reports here; they are not this program's.
void discard_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void discard_jack_message(const char*) {}
}  // namespace

void silence_audio_backends() {
    snd_lib_error_set_handler(discard_alsa_message);
    jack_set_error_function(discard_jack_message);
    jack_set_info_function(discard_jack_message);
}

}  // namespace orvane
