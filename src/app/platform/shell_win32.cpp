#include <windows.h>

#include <vector>

#include <GLFW/glfw3.h>

#include "app/platform/shell_backend.h"

namespace corvane::platform {

// The user's choice of the applications' mode in the personalisation
// settings: 1 light, 0 dark.
std::optional<ui::SystemTheme> system_theme() {
  DWORD light = 1, size = sizeof light;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return light ? ui::SystemTheme::Light : ui::SystemTheme::Dark;
}

// Both sizes: GLFW gives the window the image nearest to each size the
// system asks for (32 pixels for the task switcher, 16 for the title bar),
// so the small one is drawn for its size rather than shrunk from 256.
void set_window_icons(GLFWwindow* window, const ShellOptions& options) {
  std::vector<GLFWimage> images;
  for (const auto* icon : {&options.icon, &options.small_icon}) {
    if (*icon && !(*icon)->rgba.empty()) {
      images.push_back({static_cast<int>((*icon)->width), static_cast<int>((*icon)->height),
                        const_cast<unsigned char*>((*icon)->rgba.data())});
    }
  }
  if (!images.empty()) glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

}  // namespace corvane::platform
