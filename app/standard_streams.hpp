// Sets up standard output and standard error for this program's own lines.
#pragma once

namespace orvane {

// POSIX: the audio libraries below PortAudio, and PortAudio's own ALSA
// layer, write reports straight to the stderr descriptor whenever a card,
// server or parameter is missing. From here on std::cerr and Qt's messages
// go to a duplicate of the original stderr, and the descriptor itself to the
// null device. Where that cannot be set up, stderr stays as it was.
//
// Windows: the audio layers write nothing to the console; the console is
// told that the lines are UTF-8.
void prepare_standard_streams();

}  // namespace orvane
