#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <unistd.h>

#include <cwchar>
#include <mutex>
#include <string>

#include "devices/audio_backends.hpp"

namespace orvane {
namespace {
// The library writes its own reports here; they are not this program's.
void discard_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void discard_jack_message(const char*) {}

// JACK names a client's notification socket after the client alone, for the
// whole machine, not per server: two processes opening clients of one name at
// one moment, even on two servers, take each other's socket and both fail.
// PortAudio's default, "PortAudio", is every PortAudio program's; the name
// carries this process's id, as ALSA's jack plugin names the stream's clients.
// PortAudio keeps the pointer, so the text lives as long as the process.
const char* jack_client_name() {
    static const std::string& name = *new std::string("orvane." + std::to_string(getpid()));
    return name.c_str();
}

// PortAudio's JACK host API compiles regular expressions as it initialises,
// and glibc loads the locale's multibyte converters on their first use with
// its locale lock taken for writing. libjack cancels its client threads
// asynchronously, and one cancelled while it holds that lock for reading (as
// strerror does) holds it for good: a load after that waits for ever, as a
// worker given up behind a frozen server did once the server came back.
// Loaded before each initialisation, for the locale then in effect (the
// device list is read before Qt sets the process's locale), they are in
// place before that initialisation's own clients exist.
void load_multibyte_converters() {
    std::mbstate_t state{};
    wchar_t wide = 0;
    std::mbrtowc(&wide, "", 1, &state);
}
}  // namespace

void prepare_audio_backends() {
    // Once: the threads of JACK clients kept open read these globals, so
    // they are never stored again while such a thread may run.
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        snd_lib_error_set_handler(discard_alsa_message);
        jack_set_error_function(discard_jack_message);
        jack_set_info_function(discard_jack_message);
        PaJack_SetClientName(jack_client_name());
    });
    load_multibyte_converters();
}

}  // namespace orvane
