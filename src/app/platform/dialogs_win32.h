#pragma once
// What the Windows dialogs are given, as text: the type list of the common
// item dialogs.

#include <string>
#include <vector>

#include "app/platform/dialogs.h"

namespace corvane::platform {

// The pattern of a filter in the dialog's type list: "*.stp;*.step".
std::string file_type_pattern(const FileFilter& filter);

}  // namespace corvane::platform
