#include <cstdlib>
#include <string>

#include <GLFW/glfw3.h>

#include "app/platform/shell_backend.h"

namespace corvane::platform {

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

}  // namespace corvane::platform
