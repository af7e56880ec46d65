#include <windows.h>

#include <string>

#include "app/platform/text_win32.h"
#include "app/platform/vulkan_api.h"

namespace corvane::platform::vk {

Result<PFN_vkGetInstanceProcAddr> open_loader_library() {
  // From the program's folder or the system's, never from the working folder
  // or PATH: a vulkan-1.dll lying beside a document is not loaded.
  HMODULE library = LoadLibraryExW(L"vulkan-1.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!library) return fail("Vulkan : vulkan-1.dll introuvable (" + last_error_message() + ")");
  auto entry = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "vkGetInstanceProcAddr")));
  if (!entry) return fail(std::string("Vulkan : vkGetInstanceProcAddr absent de vulkan-1.dll"));
  return entry;  // the library stays loaded
}

}  // namespace corvane::platform::vk
