#include <windows.h>

#include <vector>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "app/platform/session_end.h"
#include "app/platform/shell_backend.h"

namespace corvane::platform {

namespace {

WNDPROC g_glfw_window_proc = nullptr;

// The window's messages pass through here before GLFW's own procedure.
// WM_ENDSESSION: the user logs off or the machine shuts down, and the
// process is ended once this returns; the session's unsaved changes are
// written first (there is nobody left to show a box to).
LRESULT CALLBACK session_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ENDSESSION && wparam) end_session({SessionEndCause::SystemEnding, {}});
  return CallWindowProcW(g_glfw_window_proc, window, message, wparam, lparam);
}

}  // namespace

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

// The display is the system's own: there is no connection to lose.
void watch_display_connection() {}

void watch_session_end(GLFWwindow* window) {
  HWND hwnd = glfwGetWin32Window(window);
  if (!hwnd) return;
  g_glfw_window_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&session_window_proc)));
}

}  // namespace corvane::platform
