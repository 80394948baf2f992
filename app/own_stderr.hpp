// Keeps standard error for this program's own lines.
#pragma once

namespace orvane {

// The audio libraries below PortAudio, and PortAudio's own ALSA layer, write
// reports straight to the stderr descriptor whenever a card, server or
// parameter is missing. From here on std::cerr and Qt's messages go to a
// duplicate of the original stderr, and the descriptor itself to the null
// device. Where that cannot be set up, stderr stays as it was.
void keep_stderr_for_own_lines();

}  // namespace orvane
