#include "io/images/neuquant.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

constexpr std::size_t kN = kNeuQuantColors;
static_assert(kN % 8 == 0);
// Learning runs in this many cycles; after each the pull and the radius shrink.
constexpr std::size_t kCycles = 100;
// The radius starts at an eighth of the line and loses 1/30 per cycle.
constexpr float kInitialRadius = static_cast<float>(kN / 8);
constexpr float kRadiusDecrease = 30.0f;
// Frequency tracking: every neuron's share decays by beta per sample and the
// winner gains beta; a neuron's handicap grows with its share (gamma · beta
// per unit share) and drops by one colour level per win.
constexpr float kBeta = 1.0f / 1024.0f;
constexpr float kGamma = 1024.0f;

// Steps through the picture, in pixels: a prime that does not divide the
// pixel count visits every pixel once per round in a scattered order.
std::size_t sample_step(std::size_t pixels) {
  if (pixels < 503) return 1;
  for (std::size_t prime : {499u, 491u, 487u}) {
    if (pixels % prime != 0) return prime;
  }
  return 503;
}

struct Network {
  alignas(32) std::array<float, kN> r, g, b;
  alignas(32) std::array<float, kN> bias, freq;
  alignas(32) std::array<float, kN> score;

  Network() {
    for (std::size_t i = 0; i < kN; ++i) {
      r[i] = g[i] = b[i] = static_cast<float>(i) * 256.0f / static_cast<float>(kN);
      freq[i] = 1.0f / static_cast<float>(kN);
      bias[i] = 0.0f;
    }
  }

  // The neuron nearest to the pixel once its handicap is taken off; updates
  // the shares and handicaps.
  std::size_t contest(float pr, float pg, float pb) {
    for (std::size_t i = 0; i < kN; ++i) {
      score[i] = std::fabs(r[i] - pr) + std::fabs(g[i] - pg) + std::fabs(b[i] - pb) - bias[i];
    }
    for (std::size_t i = 0; i < kN; ++i) {
      bias[i] += freq[i] * kBeta * kGamma;
      freq[i] -= freq[i] * kBeta;
    }
    // The smallest score over eight independent lanes, then its first position.
    std::array<float, 8> lane;
    for (std::size_t j = 0; j < 8; ++j) lane[j] = score[j];
    for (std::size_t i = 8; i < kN; i += 8) {
      for (std::size_t j = 0; j < 8; ++j) lane[j] = std::min(lane[j], score[i + j]);
    }
    const float best_score = *std::min_element(lane.begin(), lane.end());
    std::size_t best = 0;
    while (score[best] != best_score) ++best;
    freq[best] += kBeta;
    bias[best] -= kBeta * kGamma;
    return best;
  }

  void pull(std::size_t i, float amount, float pr, float pg, float pb) {
    r[i] -= amount * (r[i] - pr);
    g[i] -= amount * (g[i] - pg);
    b[i] -= amount * (b[i] - pb);
  }
};

}  // namespace

std::vector<PaletteColor> neuquant_palette(std::span<const std::uint8_t> rgb, unsigned sampling) {
  if (sampling == 0) sampling = 1;
  Network net;
  const std::size_t pixels = rgb.size() / 3;
  const std::size_t samples = pixels / sampling;
  const float alpha_decrease = 30.0f + static_cast<float>(sampling - 1) / 3.0f;
  const std::size_t per_cycle = std::max<std::size_t>(1, samples / kCycles);
  const std::size_t step = sample_step(pixels);

  float alpha = 1.0f;
  float radius = kInitialRadius;
  std::vector<float> falloff;  // pull of the neighbour at distance m, relative to alpha
  auto set_radius = [&] {
    const auto rad = static_cast<std::size_t>(radius);
    falloff.clear();
    if (rad <= 1) return;
    const float r2 = static_cast<float>(rad * rad);
    for (std::size_t m = 0; m < rad; ++m) falloff.push_back(alpha * (r2 - static_cast<float>(m * m)) / r2);
  };
  set_radius();

  std::size_t pos = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    const float pr = rgb[3 * pos], pg = rgb[3 * pos + 1], pb = rgb[3 * pos + 2];
    const std::size_t winner = net.contest(pr, pg, pb);
    net.pull(winner, alpha, pr, pg, pb);
    // Neighbours along the line, both sides, at distance 1 … rad − 1.
    for (std::size_t m = 1; m < falloff.size(); ++m) {
      if (winner + m < kN) net.pull(winner + m, falloff[m], pr, pg, pb);
      if (winner >= m) net.pull(winner - m, falloff[m], pr, pg, pb);
    }
    pos += step;
    if (pos >= pixels) pos %= pixels;
    if ((i + 1) % per_cycle == 0) {
      alpha -= alpha / alpha_decrease;
      radius -= radius / kRadiusDecrease;
      set_radius();
    }
  }

  std::vector<PaletteColor> palette(kN);
  auto level = [](float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
  };
  for (std::size_t i = 0; i < kN; ++i) palette[i] = {level(net.r[i]), level(net.g[i]), level(net.b[i])};
  return palette;
}

std::size_t nearest_palette_index(const std::vector<PaletteColor>& palette, std::uint8_t r, std::uint8_t g,
                                  std::uint8_t b) {
  std::size_t best = 0;
  int best_d = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = int{palette[i][0]} - r, dg = int{palette[i][1]} - g, db = int{palette[i][2]} - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

}  // namespace corvane
