/*
 * Checks that Context::texture reads bytes registered with include_bytes through the vector
 * loaders, then the image loaders, uploads the image and keeps the outcome per URI and size. A
 * kept success or failure answers later requests without calling any loader; a URI with no bytes
 * or a context with no uploader gets nothing and keeps nothing, so a later request can succeed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/context.h"
#include "framework/icons.h"
#include "framework/svg.h"

namespace corvane::ui {
namespace {

// A context whose loaders and uploader count their calls; uploads hand out
// handles 1, 2, 3…
struct CountingStore : ::testing::Test {
  Context ctx;
  int rasterised = 0;
  int decoded = 0;
  std::vector<RgbaImage> uploaded;

  void SetUp() override {
    ctx.add_vector_image_loader([this](std::span<const std::uint8_t> bytes, std::uint32_t size) {
      ++rasterised;
      return load_svg_image(bytes, size);
    });
    ctx.add_image_loader([this](std::span<const std::uint8_t> bytes) -> std::optional<RgbaImage> {
      ++decoded;
      // Only the single byte 42 decodes, so a test can tell this loader's 1 × 1 result from a
      // rasterised icon.
      if (bytes.size() != 1 || bytes[0] != 42) return std::nullopt;
      return RgbaImage{1, 1, {1, 2, 3, 4}};
    });
    install_uploader();
  }
  void install_uploader() {
    ctx.set_texture_uploader([this](const RgbaImage& image) -> std::optional<TextureHandle> {
      uploaded.push_back(image);
      return TextureHandle{uploaded.size(), image.width, image.height};
    });
  }
  void put_icon(std::string_view name) {
    const IconSource s = *icon_uri(name);
    ctx.include_bytes(s.uri, {s.bytes.begin(), s.bytes.end()});
  }
};

TEST_F(CountingStore, RasterisesEachIconOncePerSize) {
  put_icon("eye");
  const std::string uri = "bytes://lucide/eye.svg";
  const auto a = ctx.texture(uri, 16);
  const auto b = ctx.texture(uri, 16);
  const auto c = ctx.texture(uri, 32);
  ASSERT_TRUE(a && b && c);
  // Three requests at two sizes: the repeat at 16 is answered from the store.
  EXPECT_EQ(rasterised, 2);
  EXPECT_EQ(a->id, b->id);
  EXPECT_NE(a->id, c->id);
  EXPECT_EQ(a->width, 16u);
  EXPECT_EQ(c->width, 32u);
  ASSERT_EQ(uploaded.size(), 2u);
  EXPECT_EQ(uploaded[1].height, 32u);
}

TEST_F(CountingStore, BytesNoVectorLoaderReadsGoToTheImageLoaders) {
  ctx.include_bytes("bytes://logo.png", {42});
  const auto t = ctx.texture("bytes://logo.png", 19);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 1u);
  // The vector loaders are not asked again at that size.
  EXPECT_TRUE(ctx.texture("bytes://logo.png", 19));
  // The one vector attempt is the first call's; byte 42 is not SVG, so the image loader produced
  // the texture that answers the repeat.
  EXPECT_EQ(rasterised, 1);
}

TEST_F(CountingStore, UnreadableBytesAreNotReadAgain) {
  ctx.include_bytes("bytes://bad.svg", {'<', 'g', '>'});
  EXPECT_FALSE(ctx.texture("bytes://bad.svg", 16));
  EXPECT_FALSE(ctx.texture("bytes://bad.svg", 16));
  // The failed read at 16 is remembered, so the second request calls no loader and uploads
  // nothing.
  EXPECT_EQ(rasterised, 1);
  EXPECT_TRUE(uploaded.empty());
  // Nothing under a URI: nothing to read, nothing remembered.
  EXPECT_FALSE(ctx.texture("bytes://lucide/x.svg", 16));
  put_icon("x");
  EXPECT_TRUE(ctx.texture("bytes://lucide/x.svg", 16));
}

TEST(TextureStore, WithoutAnUploaderNothingIsKept) {
  Context ctx;
  int rasterised = 0;
  ctx.add_vector_image_loader([&](std::span<const std::uint8_t> bytes, std::uint32_t size) {
    ++rasterised;
    return load_svg_image(bytes, size);
  });
  const IconSource s = *icon_uri("eye");
  ctx.include_bytes(s.uri, {s.bytes.begin(), s.bytes.end()});
  EXPECT_FALSE(ctx.texture(s.uri, 16));
  // The vector loader is not even asked while no uploader is set.
  EXPECT_EQ(rasterised, 0);
  ctx.set_texture_uploader([](const RgbaImage& i) { return std::optional<TextureHandle>({7, i.width, i.height}); });
  EXPECT_TRUE(ctx.texture(s.uri, 16));
  EXPECT_EQ(rasterised, 1);
}

}  // namespace
}  // namespace corvane::ui
