/*
 * Finds the Vulkan loader's entry point on Linux: opens libvulkan.so.1 at run time and returns
 * vkGetInstanceProcAddr, or a failure that carries dlerror's reason when it gives one.
 */
#include <dlfcn.h>

#include <string>

#include "app/platform/vulkan_api.h"

namespace corvane::platform::vk {

Result<PFN_vkGetInstanceProcAddr> open_loader_library() {
  void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    // dlerror can return null, and then the message has no parenthesised reason.
    return fail("Vulkan : libvulkan.so.1 introuvable" + (why ? " (" + std::string(why) + ")" : std::string()));
  }
  auto entry = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
  if (!entry) return fail(std::string("Vulkan : vkGetInstanceProcAddr absent de libvulkan.so.1"));
  return entry;  // the library stays loaded
}

}  // namespace corvane::platform::vk
