#pragma once
// zenity's argument vectors and the display check of the Linux dialogs.

#include <optional>
#include <string>
#include <vector>

#include "app/platform/dialogs.h"

namespace corvane::platform {

std::vector<std::string> zenity_open_args(const std::vector<FileFilter>& filters);
std::vector<std::string> zenity_save_args(const std::string& default_name, const std::vector<FileFilter>& filters,
                                          const std::optional<std::string>& start_folder);
std::vector<std::string> zenity_error_args(const std::string& title, const std::string& message);

// Whether a graphical display is reachable by name (DISPLAY or WAYLAND_DISPLAY
// set); the error box shows only then.
bool has_display(const EnvLookup& env = getenv_text);

}  // namespace corvane::platform
