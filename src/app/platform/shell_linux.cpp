#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <GLFW/glfw3.h>

#include "app/platform/session_end.h"
#include "app/platform/shell_backend.h"

// Last: its macros (None, Always, …) would change the names above.
#include <X11/Xlib.h>

namespace corvane::platform {

namespace {

// Xlib's fatal IO error: the connection to the X server is gone (the server
// ended, the connection was killed, or Xlib could not get memory). Xlib
// ends the process when this returns, so the session ends here; nothing of
// the dead connection may be used any more.
int on_display_lost(Display*) {
  const int error = errno;
  if (error == ENOMEM) end_session({SessionEndCause::OutOfMemory, {}});
  // No error, or EAGAIN: how Xlib finds a connection the server closed,
  // which the cause says already.
  const bool closed = error == 0 || error == EAGAIN || error == EWOULDBLOCK;
  end_session({SessionEndCause::DisplayLost, closed ? "" : std::strerror(error)});
}

}  // namespace

// GTK's theme variable: a name ending in ":dark" asks for the dark variant.
std::optional<ui::SystemTheme> system_theme() {
  const char* gtk = std::getenv("GTK_THEME");
  if (!gtk) return std::nullopt;
  const std::string v(gtk);
  return v.size() >= 5 && v.compare(v.size() - 5, 5, ":dark") == 0 ? ui::SystemTheme::Dark : ui::SystemTheme::Light;
}

// The large icon; the window manager scales it.
void set_window_icons(GLFWwindow* window, const ShellOptions& options) {
  if (!options.icon || options.icon->rgba.empty()) return;
  GLFWimage image{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                  const_cast<unsigned char*>(options.icon->rgba.data())};
  glfwSetWindowIcon(window, 1, &image);
}

void watch_display_connection() { XSetIOErrorHandler(&on_display_lost); }

// The end of the user's session takes the X server, and with it the
// connection: watch_display_connection sees it.
void watch_session_end(GLFWwindow*) {}

}  // namespace corvane::platform
