// How orvane ends on a console's events (Windows).
#pragma once

namespace orvane {

// For Ctrl+C, Ctrl+Break, the console closed, logoff and shutdown: gives the
// console its code page back and ends the process at once, as the window's
// close does, with Windows' status for such an end (STATUS_CONTROL_C_EXIT).
// Returns false, ending nothing, for any other event. Installed by
// prepare_standard_streams; callable by a test with the event it raises.
// Windows calls it on a thread of its own, and in a process that has loaded
// user32, as orvane has once its window is up, never for logoff or
// shutdown: those come to the window (app/session_end.hpp).
bool handle_console_event(unsigned long event);

}  // namespace orvane
