#pragma once
// The image files the program writes: a Motion-JPEG AVI, an animated GIF,
// PNG pictures for the report's data URIs and their Base64 text, and the PPM
// form of a window screenshot. Every writer builds the whole file in memory
// and writes nothing itself.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace corvane {

using Bytes = std::vector<std::uint8_t>;

// One captured view: rows from the top, red, green and blue per pixel, no padding.
struct CapturedImage {
  std::string label;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
  bool operator==(const CapturedImage&) const = default;
};

// Why an animation writer refused; the interface words it in its language.
struct ImageWriteError {
  enum class Kind : std::uint8_t {
    Oversized,    // a picture wider or higher than kMaxAnimationSide pixels
    Empty,        // a picture of zero width or height (GIF)
    AviTooLarge,  // the AVI's sizes do not fit the container's 32-bit fields
    Encoder,      // the JPEG encoder failed; `detail` is its text
  };
  Kind kind = Kind::Encoder;
  std::uint32_t width = 0;  // the refused picture's size (Oversized, Empty)
  std::uint32_t height = 0;
  std::string detail;
  bool operator==(const ImageWriteError&) const = default;
};

// Encodes one picture (rows from the top, 3 bytes per pixel) as JPEG; the
// error is the encoder's text.
using JpegEncoder = std::function<Result<Bytes>(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgb)>;

// Baseline JPEG of quality 90 through libjpeg-turbo.
Result<Bytes> encode_jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);

// Told after each picture of an animation is encoded: how many are done,
// of how many. Any thread (the writer's).
using FrameProgress = std::function<void(std::size_t done, std::size_t total)>;

// One RIFF AVI whose frames are the images as JPEG key frames, with the
// first image's size as the movie's size and an index. The first encoder
// failure is the writer's error. `images` is not empty.
Result<Bytes, ImageWriteError> write_avi_mjpeg(const std::vector<CapturedImage>& images, std::uint32_t fps,
                                               const JpegEncoder& encode = encode_jpeg,
                                               const FrameProgress& progress = nullptr);

// GIF89a that loops forever, one frame per image with `delay` hundredths of a
// second each; the first image sets the logical screen. A frame gets the
// exact palette of its colours when they are at most 256, else a palette
// learnt by the neural-network quantiser over every pixel. Frames are placed
// at the top left; a part beyond the logical screen is cut off. `images` is
// not empty.
Result<Bytes, ImageWriteError> write_animated_gif(const std::vector<CapturedImage>& images, std::uint16_t delay,
                                                  const FrameProgress& progress = nullptr);

// PNG, colour type RGB with 8 bits per channel, not interlaced, through
// libpng with its default compression and filters; the error is libpng's text.
Result<Bytes> encode_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);

// Standard Base64 with "=" padding and no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Binary PPM (P6): the header with width and height, then red, green and blue
// of every pixel, rows from the top; the alpha bytes are dropped.
std::vector<std::uint8_t> encode_ppm(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace corvane
