/*
 * Builds tiny PNG files in memory with zlib and checks the PNG decoders and the texture store of
 * Context against them. Png.OnlyRgbaIsTakenAsItIs expects decode_png_rgba8 to accept colour type 6
 * only, while decode_png_as_rgba8 also turns RGB into opaque RGBA and refuses junk.
 * TextureStore.DecodesOnceAndRetriesFailures registers a loader and two byte blobs, then expects
 * no texture until an uploader is set and a single upload for repeated lookups.
 */
#include <zlib.h>

#include <gtest/gtest.h>

#include "framework/context.h"
#include "framework/image.h"

namespace corvane::ui {
namespace {

// A minimal PNG: one IDAT, filter 0 on every row.
std::vector<std::uint8_t> make_png(std::uint32_t w, std::uint32_t h, std::uint8_t color_type,
                                   const std::vector<std::uint8_t>& pixels) {
  // Appends x as four bytes, most significant first, the order PNG uses for lengths, sizes and
  // CRCs; 13 gives 0, 0, 0, 13.
  auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
  };
  // The CRC covers the chunk type and data but not the length, which is why body is built apart
  // before it is appended.
  auto chunk = [&](std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  // Colour type 6 is laid out as 4 bytes per pixel and any other value as 3.
  const std::size_t channels = color_type == 6 ? 4 : 3;
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Filter byte 0 leaves the row's bytes unchanged; a 2×1 RGBA image gives 1 + 8 = 9 raw bytes.
    raw.push_back(0);
    // pixels must hold at least w·h·channels bytes, or these iterators run past its end.
    raw.insert(raw.end(), pixels.begin() + y * w * channels, pixels.begin() + (y + 1) * w * channels);
  }
  std::vector<std::uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
  uLongf zlen = static_cast<uLongf>(z.size());
  compress(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()));
  z.resize(zlen);
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  // Bit depth 8, then compression, filter and interlace methods all 0.
  ihdr.insert(ihdr.end(), {8, color_type, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

TEST(Png, OnlyRgbaIsTakenAsItIs) {
  const auto rgba = make_png(2, 1, 6, {1, 2, 3, 4, 5, 6, 7, 8});
  const auto rgb = make_png(2, 1, 2, {1, 2, 3, 5, 6, 7});
  const auto image = decode_png_rgba8(rgba);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(decode_png_rgba8(rgb));  // another colour type: no icon
  const auto converted = decode_png_as_rgba8(rgb);
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->rgba, (std::vector<std::uint8_t>{1, 2, 3, 255, 5, 6, 7, 255}));
  const std::vector<std::uint8_t> junk{1, 2, 3};
  EXPECT_FALSE(decode_png_as_rgba8(junk));
}

TEST(TextureStore, DecodesOnceAndRetriesFailures) {
  Context ctx;
  int uploads = 0;
  ctx.add_image_loader(decode_png_as_rgba8);
  ctx.include_bytes("bytes://a.png", make_png(1, 1, 6, {9, 9, 9, 9}));
  ctx.include_bytes("bytes://junk", {1, 2, 3});
  // This miss is not remembered: the same URI succeeds once an uploader exists.
  EXPECT_FALSE(ctx.texture("bytes://a.png"));  // nothing can upload yet
  ctx.set_texture_uploader([&](const RgbaImage& image) -> std::optional<TextureHandle> {
    ++uploads;
    return TextureHandle{42, image.width, image.height};
  });
  EXPECT_EQ(ctx.texture("bytes://a.png")->id, 42u);
  EXPECT_EQ(ctx.texture("bytes://a.png")->id, 42u);
  // Two lookups of one URI cost one upload, so the handle is kept after the first.
  EXPECT_EQ(uploads, 1);
  // Junk fails decoding, and a URI never included yields nothing either.
  EXPECT_FALSE(ctx.texture("bytes://junk"));
  EXPECT_FALSE(ctx.texture("bytes://none"));
}

}  // namespace
}  // namespace corvane::ui
