#pragma once
// Captured views of the 3D view: what a capture asks for frame by frame, the
// pictures it keeps, the cut of the viewport out of a window screenshot, and
// the PPM form of a whole-window screenshot.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/viewport/view_state.h"
#include "framework/context.h"

namespace corvane {

// What a finished capture writes.
enum class CaptureKind : std::uint8_t { Report = 0, Gif = 1, Avi = 2 };

// One view to capture.
struct CaptureFrame {
  std::optional<double> phase;  // animation phase imposed on the deformed shape; none: the live phase
  std::string label;            // caption (report) or frame name (animations)
  bool deformed = false;        // results view on or off while captured
  ColorMode color_mode = ColorMode::Uniform;
  bool operator==(const CaptureFrame&) const = default;
};

// One captured view: rows from the top, red, green and blue per pixel, no padding.
struct CapturedImage {
  std::string label;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
  bool operator==(const CapturedImage&) const = default;
};

// Frames of an animation export and of the automated capture.
inline constexpr std::size_t kAnimationExportFrames = 24;
inline constexpr std::size_t kAutomationAnimationFrames = 12;
// Frame delay of the GIF in hundredths of a second (12.5 frames per second).
inline constexpr std::uint16_t kGifFrameDelay = 8;
// Frame rate of the AVI.
inline constexpr std::uint32_t kAviFrameRate = 12;

// `count` frames k = 0 … count − 1 at phase k / count, named "t{k}", on the
// deformed shape in the given colour mode.
std::vector<CaptureFrame> animation_frames(std::size_t count, ColorMode color_mode);

// The report's three views, labelled in the interface language of this
// moment: von Mises stresses and displacements on the deformed shape, then
// the safety factor on the undeformed one.
std::vector<CaptureFrame> report_frames();

// Cuts the rectangle `rect` (points) out of a window screenshot (RGBA,
// physical pixels) at `pixels_per_point`: the corners are scaled and rounded
// half away from zero in single precision, clamped to the picture, the size
// is brought down to even numbers and the alpha bytes are dropped. The label
// is left empty.
CapturedImage crop_screenshot(const ui::ScreenshotEvent& image, const ui::Rect& rect, float pixels_per_point);

// Binary PPM (P6): the header with width and height, then red, green and blue
// of every pixel, rows from the top; the alpha bytes are dropped.
std::vector<std::uint8_t> encode_ppm(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace corvane
