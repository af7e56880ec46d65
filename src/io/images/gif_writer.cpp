// The animated GIF: GIF89a with the looping application extension, one
// graphic control extension and one image with its local colour table per
// frame, the pixels as variable-length LZW codes in sub-blocks.

#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "io/images/image_limits.h"
#include "io/images/image_writers.h"
#include "io/images/neuquant.h"

namespace corvane {

namespace {

constexpr unsigned kMaxCodeBits = 12;
// The last code a table may give out; when it is reached the table starts
// over with a clear code (one short of the 4096 a decoder can hold, so no
// decoder meets a full table).
constexpr unsigned kLastCode = 4094;

void put_bytes(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) out.push_back(b);
}
void put_text(Bytes& out, std::string_view text) {
  for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

void put_u16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Codes packed least significant bit first, cut into sub-blocks of at most
// 255 bytes each preceded by its length.
class CodeWriter {
 public:
  explicit CodeWriter(Bytes& out) : out_(out) {}
  void put(unsigned code, unsigned bits) {
    acc_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      byte(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  // Flushes the last bits and closes the data with an empty sub-block.
  void finish() {
    if (count_ > 0) byte(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    count_ = 0;
    flush_block();
    out_.push_back(0);
  }

 private:
  void byte(std::uint8_t b) {
    block_[fill_++] = b;
    if (fill_ == 255) flush_block();
  }
  void flush_block() {
    if (fill_ == 0) return;
    out_.push_back(static_cast<std::uint8_t>(fill_));
    out_.insert(out_.end(), block_, block_ + fill_);
    fill_ = 0;
  }
  Bytes& out_;
  std::uint64_t acc_ = 0;
  unsigned count_ = 0;
  std::uint8_t block_[255];
  unsigned fill_ = 0;
};

// LZW coding of palette indices with `min_bits` bits per index: a clear code
// first, the table grown one entry per emitted code, the code width widened
// when the next code no longer fits, a clear code and a fresh table when it
// is full, the end code last.
void lzw_encode(const std::vector<std::uint8_t>& indices, unsigned min_bits, Bytes& out) {
  out.push_back(static_cast<std::uint8_t>(min_bits));
  CodeWriter writer(out);
  const unsigned clear = 1u << min_bits;
  const unsigned end = clear + 1;
  unsigned next = end + 1;
  unsigned bits = min_bits + 1;
  // (prefix code << 8 | index) → code
  std::unordered_map<std::uint32_t, std::uint16_t> table;
  table.reserve(8192);

  // The width follows the decoder, which widens once its own next entry
  // reaches 2^bits; its table runs one entry behind this one.
  auto emit = [&](unsigned code) {
    writer.put(code, bits);
    if (next >= (1u << bits) && bits < kMaxCodeBits) ++bits;
  };

  emit(clear);
  if (indices.empty()) {
    emit(end);
    writer.finish();
    return;
  }
  unsigned current = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::uint8_t k = indices[i];
    const std::uint32_t key = (static_cast<std::uint32_t>(current) << 8) | k;
    const auto found = table.find(key);
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current);
    if (next <= kLastCode) {
      table.emplace(key, static_cast<std::uint16_t>(next++));
    } else {
      emit(clear);
      table.clear();
      next = end + 1;
      bits = min_bits + 1;
    }
    current = k;
  }
  emit(current);
  emit(end);
  writer.finish();
}

// One frame's local palette and the index of every pixel.
struct IndexedFrame {
  std::vector<PaletteColor> palette;
  std::vector<std::uint8_t> indices;
};

std::uint32_t color_key(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

IndexedFrame index_frame(const std::vector<std::uint8_t>& rgb) {
  const std::size_t pixels = rgb.size() / 3;
  IndexedFrame frame;
  frame.indices.resize(pixels);

  // The exact colours, in order of first appearance, while they are few enough.
  std::unordered_map<std::uint32_t, std::uint8_t> exact;
  bool fits = true;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t key = color_key(&rgb[3 * i]);
    auto it = exact.find(key);
    if (it == exact.end()) {
      if (exact.size() == 256) {
        fits = false;
        break;
      }
      it = exact.emplace(key, static_cast<std::uint8_t>(exact.size())).first;
      frame.palette.push_back({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    }
    frame.indices[i] = it->second;
  }
  if (fits) return frame;

  frame.palette = neuquant_palette(rgb, 1);
  std::unordered_map<std::uint32_t, std::uint8_t> nearest;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t key = color_key(&rgb[3 * i]);
    auto it = nearest.find(key);
    if (it == nearest.end()) {
      const auto index = nearest_palette_index(frame.palette, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
      it = nearest.emplace(key, static_cast<std::uint8_t>(index)).first;
    }
    frame.indices[i] = it->second;
  }
  return frame;
}

// The part of the image inside the logical screen, from its top left corner.
std::vector<std::uint8_t> clip_rgb(const CapturedImage& image, std::uint32_t width, std::uint32_t height) {
  if (width == image.width && height == image.height) return image.rgb;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width) * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
    out.insert(out.end(), row, row + static_cast<std::size_t>(width) * 3);
  }
  return out;
}

}  // namespace

Result<Bytes, ImageWriteError> write_animated_gif(const std::vector<CapturedImage>& images, std::uint16_t delay,
                                                  const FrameProgress& progress) {
  if (images.empty()) throw std::logic_error("write_animated_gif: no image");
  for (const CapturedImage& image : images) {
    if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
      throw std::logic_error("write_animated_gif: pixel buffer does not match the size");
    }
    if (auto refused = refuse_oversized(image)) return fail(std::move(*refused));
    if (image.width == 0 || image.height == 0) {
      return fail(ImageWriteError{ImageWriteError::Kind::Empty, image.width, image.height, {}});
    }
  }
  const std::uint32_t screen_w = images.front().width;
  const std::uint32_t screen_h = images.front().height;

  Bytes out;
  put_text(out, "GIF89a");
  // Logical screen: no global colour table, 8 bits of colour resolution.
  put_u16(out, screen_w);
  put_u16(out, screen_h);
  out.push_back(0x70);
  out.push_back(0);  // background colour index
  out.push_back(0);  // pixel aspect ratio not given
  // Application extension: repeat forever.
  put_bytes(out, {0x21, 0xFF, 0x0B});
  put_text(out, "NETSCAPE2.0");
  put_bytes(out, {0x03, 0x01, 0x00, 0x00, 0x00});

  for (const CapturedImage& image : images) {
    const std::uint32_t w = std::min(image.width, screen_w);
    const std::uint32_t h = std::min(image.height, screen_h);
    const IndexedFrame frame = index_frame(clip_rgb(image, w, h));

    // Graphic control: left in place when the next frame comes, no
    // transparent colour, the delay.
    put_bytes(out, {0x21, 0xF9, 0x04, 0x04});
    put_u16(out, delay);
    put_bytes(out, {0x00, 0x00});

    // Table size: 2^(n + 1) entries, at least the palette.
    unsigned n = 0;
    while ((2u << n) < frame.palette.size()) ++n;
    out.push_back(0x2C);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, w);
    put_u16(out, h);
    out.push_back(static_cast<std::uint8_t>(0x80 | n));
    for (std::size_t i = 0; i < (2u << n); ++i) {
      const PaletteColor c = i < frame.palette.size() ? frame.palette[i] : PaletteColor{0, 0, 0};
      put_bytes(out, {c[0], c[1], c[2]});
    }
    lzw_encode(frame.indices, std::max(2u, n + 1), out);
    if (progress) progress(static_cast<std::size_t>(&image - images.data()) + 1, images.size());
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace corvane
