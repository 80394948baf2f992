// Ending the process at once, the same on every platform.
#pragma once

namespace orvane {

// Ends the process with `status` without running exit handlers, static
// destructors or, on Windows, any DLL's detach handler: a worker may be in
// the middle of an audio call, holding locks those would wait for. Whatever
// must reach its destination is flushed before.
[[noreturn]] void end_process_at_once(int status);

}  // namespace orvane
