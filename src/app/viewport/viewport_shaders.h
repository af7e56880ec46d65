#pragma once
// The 3D view's shaders embedded at build time: the WGSL module's text, and
// the SPIR-V of its GLSL twin, one module per entry point under the entry's
// name (vs_main, vs_motion, fs_tri, fs_line), which is what runs on Vulkan.

#include <cstdint>
#include <span>

namespace corvane::embedded {

std::span<const std::uint8_t> viewport_wgsl();
std::span<const std::uint8_t> viewport_vs_main_spv();
std::span<const std::uint8_t> viewport_vs_motion_spv();
std::span<const std::uint8_t> viewport_fs_tri_spv();
std::span<const std::uint8_t> viewport_fs_line_spv();

}  // namespace corvane::embedded
