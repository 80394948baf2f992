// Sets up standard output and standard error for this program's own lines.
#pragma once

namespace orvane {

// Called first thing in main.
//
// POSIX: a standard descriptor that the process was started without
// (`orvane >&-`, as some launchers do) is opened on the null device and kept
// there, so that no connection opened later (the X server's) takes its
// number and receives orvane's lines. SIGPIPE is ignored: a reader that goes
// away (`orvane | head -1`) costs lines, never the process. The audio
// libraries below PortAudio, and PortAudio's own ALSA layer, write reports
// straight to the stderr descriptor whenever a card, server or parameter is
// missing; so from here on std::cerr and Qt's messages go to a duplicate of
// the original stderr, and the descriptor itself to the null device. Where
// that cannot be set up, stderr stays as it was.
//
// Windows: the audio layers write nothing to the console; the console is
// told that the lines are UTF-8, and gets its own code page back on every
// way out, since it may be the user's (cmd, PowerShell). Its events (Ctrl+C,
// Ctrl+Break, the console closed) end the process as the window's close
// does (app/console_events.hpp); so does the session's end, which comes to
// the window (app/session_end.hpp).
void prepare_standard_streams();

// Gives back what prepare_standard_streams changed outside the process; for
// the ways out that run no exit handlers. Callable from any thread.
void restore_standard_streams();

}  // namespace orvane
