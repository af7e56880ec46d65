#pragma once
// SPIR-V of the interface renderer's shaders, compiled from their GLSL at
// build time and embedded.

#include <cstdint>
#include <span>

namespace corvane::embedded {

std::span<const std::uint8_t> interface_vert_spv();
std::span<const std::uint8_t> interface_frag_spv();

}  // namespace corvane::embedded
