// The libraries below PortAudio that this program talks to directly.
#pragma once

namespace orvane {

// Routes the libraries below PortAudio away from stderr where they report
// every absent card and server on an ordinary machine (ALSA and JACK on
// Linux; the Windows layers report nothing there).
void silence_audio_backends();

}  // namespace orvane
