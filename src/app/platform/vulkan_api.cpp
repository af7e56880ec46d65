/*
 * Defines the global Vulkan function pointers, null at start, and fills them in two steps under
 * one mutex: load_vulkan opens the loader library and fetches the functions that need no instance,
 * asking vkGetInstanceProcAddr with a null instance; load_instance_functions, called once an
 * instance exists, fetches the rest through that instance. A non-null vkGetInstanceProcAddr marks
 * the first step as done.
 */
#include "app/platform/vulkan_api.h"

#include <mutex>
#include <string>

#define CORVANE_VULKAN_DEFINE(name) PFN_##name name = nullptr;
CORVANE_VULKAN_DEFINE(vkGetInstanceProcAddr)
CORVANE_VULKAN_GLOBAL_FUNCTIONS(CORVANE_VULKAN_DEFINE)
CORVANE_VULKAN_INSTANCE_FUNCTIONS(CORVANE_VULKAN_DEFINE)
#undef CORVANE_VULKAN_DEFINE

namespace corvane::platform::vk {

namespace {

std::mutex g_load_mutex;

// Fetches one function; a missing one fails with its name.
template <class F>
bool fetch(VkInstance instance, const char* name, F& out, std::string& missing) {
  out = reinterpret_cast<F>(vkGetInstanceProcAddr(instance, name));
  // Only the first missing name is kept, but every function is still fetched.
  if (!out && missing.empty()) missing = name;
  return out != nullptr;
}

}  // namespace

Status load_vulkan() {
  std::lock_guard lock(g_load_mutex);
  // A second call returns at once; the library is opened only once.
  if (vkGetInstanceProcAddr) return {};
  auto entry = open_loader_library();
  if (!entry) return fail(entry.error());
  vkGetInstanceProcAddr = *entry;
  std::string missing;
// The macro drops fetch's result; missing alone carries the outcome.
#define CORVANE_VULKAN_FETCH(name) fetch(VK_NULL_HANDLE, #name, name, missing);
  CORVANE_VULKAN_GLOBAL_FUNCTIONS(CORVANE_VULKAN_FETCH)
#undef CORVANE_VULKAN_FETCH
  if (!missing.empty()) {
    // Cleared so the first step counts as not done: a later call runs the whole load again.
    vkGetInstanceProcAddr = nullptr;
    return fail("Vulkan : fonction " + missing + " absente du chargeur");
  }
  return {};
}

Status load_instance_functions(VkInstance instance) {
  std::lock_guard lock(g_load_mutex);
  // The first step must have succeeded before this one.
  if (!vkGetInstanceProcAddr) return fail(std::string("Vulkan : chargeur non ouvert"));
  std::string missing;
#define CORVANE_VULKAN_FETCH(name) fetch(instance, #name, name, missing);
  CORVANE_VULKAN_INSTANCE_FUNCTIONS(CORVANE_VULKAN_FETCH)
#undef CORVANE_VULKAN_FETCH
  if (!missing.empty()) return fail("Vulkan : fonction " + missing + " absente du pilote");
  return {};
}

}  // namespace corvane::platform::vk
