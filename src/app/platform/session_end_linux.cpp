#include "app/platform/session_end.h"

namespace corvane::platform {

// The display's loss is watched with the window (shell_linux.cpp); the
// signals that end a process (SIGTERM, SIGKILL) are left as they are: no
// file can be written safely from a signal handler.
void install_system_endings() {}

}  // namespace corvane::platform
