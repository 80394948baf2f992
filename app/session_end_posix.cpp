#include "app/session_end.hpp"

namespace orvane {

// An X11 or Wayland session sends its programs no end-session message: it
// ends their display connection, which Qt answers by exit(), or signals them.
void end_with_the_session() {}

}  // namespace orvane
