// Ending the process at once, the same on every platform.
#pragma once

namespace orvane {

// Ends the process with `status` without running exit handlers, static
// destructors or, on Windows, any DLL's detach handler: a worker may be in
// the middle of an audio call, holding locks those would wait for. Nothing
// is flushed: a line still waiting for a held-up output goes with the
// process.
[[noreturn]] void end_process_at_once(int status);

// From here on, a call of exit() ends the process as end_process_at_once
// does, with exit()'s status, before any exit handler or static destructor
// registered before this call runs, after a quarter of a second at most for
// the lines already told. Qt calls exit() itself when the display
// goes away (X11); its static destructors would flush standard output,
// waiting for its lock, which the output's thread holds while its write
// waits for a stopped terminal.
void end_exits_at_once();

}  // namespace orvane
