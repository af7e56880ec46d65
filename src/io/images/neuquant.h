#pragma once
// Colour reduction by a self-organising network: a line of 256 colour
// neurons, starting on the grey diagonal, is pulled towards the picture's
// pixels one sample at a time; the winner of each sample (the nearest neuron,
// handicapped by how often it already won) moves most, its neighbours along
// the line less, and both the pull and the neighbourhood shrink as learning
// goes on. The learnt neurons are the palette.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

using PaletteColor = std::array<std::uint8_t, 3>;

// The palette learnt from `rgb` (3 bytes per pixel), visiting one pixel in
// `sampling` (1: every pixel). Always kNeuQuantColors entries; an empty
// picture gives the starting grey ramp.
inline constexpr std::size_t kNeuQuantColors = 256;
std::vector<PaletteColor> neuquant_palette(std::span<const std::uint8_t> rgb, unsigned sampling = 1);

// Index of the palette entry nearest to the colour (squared distance; the
// first of equals).
std::size_t nearest_palette_index(const std::vector<PaletteColor>& palette, std::uint8_t r, std::uint8_t g,
                                  std::uint8_t b);

}  // namespace corvane
