// How orvane ends with the user's session.
#pragma once

namespace orvane {

// Called once the QApplication exists. From then on, Windows: the end of the
// session (logoff, shutdown, and an installer's Restart Manager closing the
// program) ends the process as a console event does: the console gets its
// code page back and the process ends at once, with no DLL's detach code,
// with status STATUS_CONTROL_C_EXIT. Windows sends these as end-session
// messages to the window, and calls no console handler for them in a
// program that has loaded user32. orvane never holds a session's end back.
// POSIX: nothing; the session's end reaches orvane as its display
// connection or a signal.
void end_with_the_session();

}  // namespace orvane
