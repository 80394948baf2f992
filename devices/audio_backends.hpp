// The libraries below PortAudio that this program talks to directly.
#pragma once

namespace orvane {

// Readies the libraries below PortAudio for its initialisation: routes them
// away from stderr, where they report every absent card and server on an
// ordinary machine, names this process's JACK client, and loads the locale's
// multibyte converters, which PortAudio's JACK initialisation would load
// under a lock that libjack can leave held (ALSA and JACK on Linux; the
// Windows layers report nothing there and have no JACK).
void prepare_audio_backends();

}  // namespace orvane
