// The animation and image writers: the AVI container checked field by field
// against its layout and read by ffprobe, GIF and PNG read back by Pillow,
// Base64 and PPM against their definitions.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <fmt/format.h>

#include "app/oracle.h"
#include "app/test_env.h"
#include "io/images/image_writers.h"

namespace corvane {

// A refusal in a failed expectation's message.
std::ostream& operator<<(std::ostream& out, const ImageWriteError& e) {
  // Prints the kind as its number, the size and the detail, so a refusal that gtest finds through
  // this operator reads plainly in a failed EXPECT_EQ on two errors.
  return out << "ImageWriteError{kind " << static_cast<int>(e.kind) << ", " << e.width << " × " << e.height << ", \""
             << e.detail << "\"}";
}

namespace {

// Reads a little-endian 32-bit value: bytes 0x10 0 0 0 give 16. b.at throws when the file is
// shorter than the field, so a short file fails the test instead of reading past the end.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
         std::uint32_t{b.at(at + 3)} << 24;
}
// The same for a 16-bit little-endian field, widened so it compares with unsigned literals.
std::uint32_t u16_at(const Bytes& b, std::size_t at) { return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8; }
std::string code_at(const Bytes& b, std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// Builds w × h pixels of the one colour, three bytes each; the count is taken in std::size_t so
// large sizes do not wrap in 32 bits, and a zero side gives empty pixels.
CapturedImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> c) {
  CapturedImage image{"", w, h, {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) image.rgb.insert(image.rgb.end(), c.begin(), c.end());
  return image;
}

// An encoder that hands out pictures of given sizes, each filled with its
// own byte, and records the sizes it was given.
struct FakeJpeg {
  // Length of the k-th picture handed out; sizes.at throws if the writer asks for more pictures
  // than were planned.
  std::vector<std::size_t> sizes;
  // Width and height of each call, in call order, so tests can see which size each frame was
  // encoded at.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
  // The lambda captures this, so the FakeJpeg must outlive every use of the returned encoder.
  JpegEncoder encoder() {
    return [this](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t>) -> Result<Bytes> {
      const std::size_t k = seen.size();
      seen.emplace_back(w, h);
      // The first picture is all 0xA0 and the second all 0xA1, which lets the test find each
      // picture's bytes in the file.
      return Bytes(sizes.at(k), static_cast<std::uint8_t>(0xA0 + k));
    };
  }
};

// ---------------------------------------------------------------- AVI

TEST(AviWriter, TwoImagesEveryFieldOfTheLayout) {
  // One odd size and one even size, so the pad byte after an odd chunk is exercised.
  FakeJpeg jpeg{{10001, 10000}, {}};
  const std::vector<CapturedImage> images{solid(800, 600, {1, 2, 3}), solid(800, 600, {4, 5, 6})};
  // 12 is the frame rate: it shows up as 1000000 / 12 microseconds per frame at 32 and as rate 12
  // over scale 1 at 128–132.
  const auto avi = write_avi_mjpeg(images, 12, jpeg.encoder());
  ASSERT_TRUE(avi.ok()) << avi.error();
  const Bytes& b = *avi;

  // S = 10001, 10000; P = 10002, 10000; M = 4 + (8 + 10002) + (8 + 10000).
  const std::uint32_t m = 20022;
  // RIFF size 20274 = M 20022 + index 16·2 + 220 header bytes, plus the 8 bytes of the RIFF header
  // itself, gives 20282.
  ASSERT_EQ(b.size(), 8u + 20274u);
  // Chunk offsets follow from the sizes. The hdrl list runs from 20 to 20 + 192 = 212, where movi
  // begins. The first 00dc sits at 224 with its data at 232, and the second at 232 + 10002 =
  // 10234. idx1 follows at 10234 + 8 + 10000 = 20242 = 220 + m, with each 16-byte entry starting
  // with its code.
  const std::vector<std::pair<std::size_t, std::string>> codes{
      {0, "RIFF"},   {8, "AVI "},   {12, "LIST"},  {20, "hdrl"},  {24, "avih"},   {88, "LIST"},
      {96, "strl"},  {100, "strh"}, {108, "vids"}, {112, "MJPG"}, {164, "strf"},  {188, "MJPG"},
      {212, "LIST"}, {220, "movi"}, {224, "00dc"}, {10234, "00dc"}, {220 + m, "idx1"},
      {228 + m, "00dc"}, {244 + m, "00dc"}};
  for (const auto& [at, code] : codes) EXPECT_EQ(code_at(b, at), code) << "at " << at;

  // Field by field: the main header (avih) with flags 0x10, frame count, stream count, buffer size
  // and the first picture's size. Then the stream header with scale 1, rate 12, length 2 and
  // quality 0xFFFFFFFF. Then the 40-byte bitmap header with an uncompressed size of 800·600·3. The
  // index gives flags, an offset counted from the movi code at 220, and the unpadded size. Second
  // offset: 10234 − 220 = 10014. The buffer size and bytes per second use the largest picture,
  // 10001.
  const std::vector<std::pair<std::size_t, std::uint32_t>> fields{
      {4, 20274},         // M + 16·N + 220
      {16, 192},          {28, 56},
      {32, 83333},        // 1000000 / 12
      {36, 120012},       // 12 × 10001
      {40, 0},            {44, 0x10},  {48, 2},     {52, 0},      {56, 1},
      {60, 10001},        {64, 800},   {68, 600},   {72, 0},      {76, 0},    {80, 0},  {84, 0},
      {92, 116},          {104, 56},   {116, 0},    {124, 0},     {128, 1},   {132, 12}, {136, 0},
      {140, 2},           {144, 10001}, {148, 0xFFFFFFFFu}, {152, 0},
      {168, 40},          {172, 40},   {176, 800},  {180, 600},
      {192, 1440000},     // 800 × 600 × 3
      {196, 0},           {200, 0},    {204, 0},    {208, 0},
      {216, m},
      {228, 10001},       {10238, 10000},
      {224 + m, 32},      // 16·N
      {232 + m, 0x10},    {236 + m, 4},     {240 + m, 10001},
      {248 + m, 0x10},    {252 + m, 10014}, {256 + m, 10000}};
  for (const auto& [at, value] : fields) EXPECT_EQ(u32_at(b, at), value) << "at " << at;

  EXPECT_EQ(u16_at(b, 120), 0u);  // priority
  EXPECT_EQ(u16_at(b, 122), 0u);  // language
  EXPECT_EQ(u16_at(b, 156), 0u);  // frame rectangle
  EXPECT_EQ(u16_at(b, 158), 0u);
  // The frame rectangle's right and bottom take the first image's 800 × 600.
  EXPECT_EQ(u16_at(b, 160), 800u);
  EXPECT_EQ(u16_at(b, 162), 600u);
  EXPECT_EQ(u16_at(b, 184), 1u);   // planes
  EXPECT_EQ(u16_at(b, 186), 24u);  // bits per pixel

  // The pictures in order, the odd one followed by one zero byte.
  EXPECT_EQ(b[232], 0xA0);
  // The first picture fills 232 … 10232, so 232 + 10000 is its last byte and 10233 is the pad
  // byte.
  EXPECT_EQ(b[232 + 10000], 0xA0);
  EXPECT_EQ(b[232 + 10001], 0);
  // The second data starts at 10234 + 8 = 10242 and ends at 20241, just before idx1 at 20242.
  EXPECT_EQ(b[10242], 0xA1);
  EXPECT_EQ(b[10242 + 9999], 0xA1);
}

// With a single 7-byte picture, m = "movi" 4 + chunk header 8 + data padded to 8 = 20. The file
// then ends at idx1's 8-byte header plus one 16-byte entry: 220 + m + 24 = 264.
TEST(AviWriter, OneImageHasOneIndexEntryAtFour) {
  FakeJpeg jpeg{{7}, {}};
  const auto avi = write_avi_mjpeg({solid(2, 2, {0, 0, 0})}, 12, jpeg.encoder());
  ASSERT_TRUE(avi.ok());
  const Bytes& b = *avi;
  const std::uint32_t m = 4 + 8 + 8;  // S 7 padded to 8
  EXPECT_EQ(u32_at(b, 4), m + 16 + 220);
  EXPECT_EQ(u32_at(b, 48), 1u);
  EXPECT_EQ(u32_at(b, 216), m);
  EXPECT_EQ(code_at(b, 220 + m), "idx1");
  EXPECT_EQ(u32_at(b, 224 + m), 16u);
  // The index records offset 4, from the movi code, and the unpadded size 7, not 8.
  EXPECT_EQ(u32_at(b, 236 + m), 4u);
  EXPECT_EQ(u32_at(b, 240 + m), 7u);
  EXPECT_EQ(b.size(), 244u + m);
}

// Each frame reaches the encoder at its own size, while every size field in the headers keeps the
// first image's 800 × 600.
TEST(AviWriter, FramesOfAnotherSizeKeepTheirOwnSizeUnderTheFirstImagesHeaders) {
  FakeJpeg jpeg{{10, 10}, {}};
  const auto avi = write_avi_mjpeg({solid(800, 600, {0, 0, 0}), solid(640, 480, {0, 0, 0})}, 12, jpeg.encoder());
  ASSERT_TRUE(avi.ok());
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{800, 600}, {640, 480}};
  EXPECT_EQ(jpeg.seen, expected);
  EXPECT_EQ(u32_at(*avi, 64), 800u);
  EXPECT_EQ(u32_at(*avi, 68), 600u);
  EXPECT_EQ(u32_at(*avi, 176), 800u);
  EXPECT_EQ(u32_at(*avi, 180), 600u);
}

// Unlike the GIF writer, the AVI writer does not refuse a zero width itself. The refusal comes
// from the encoder, as Kind::Encoder with a 0 × 0 size and the encoder's own message passed
// through unchanged.
TEST(AviWriter, TheFirstEncoderFailureIsTheWritersError) {
  // The real encoder refuses a picture of zero width.
  const auto refused = encode_jpeg(0, 600, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().empty());
  const auto avi = write_avi_mjpeg({solid(8, 6, {9, 9, 9}), solid(0, 600, {0, 0, 0})}, 12);
  ASSERT_FALSE(avi.ok());
  EXPECT_EQ(avi.error(), (ImageWriteError{ImageWriteError::Kind::Encoder, 0, 0, refused.error()}));

  // An injected failure stops at that picture.
  int calls = 0;
  // Fails on the second call only; calls == 2 afterwards shows the third picture is never encoded
  // once one fails.
  const JpegEncoder failing = [&](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) -> Result<Bytes> {
    ++calls;
    if (calls == 2) return fail("encodeur en panne");
    return Bytes(4, 0);
  };
  const auto three = write_avi_mjpeg({solid(2, 2, {}), solid(2, 2, {}), solid(2, 2, {})}, 12, failing);
  ASSERT_FALSE(three.ok());
  EXPECT_EQ(three.error(), (ImageWriteError{ImageWriteError::Kind::Encoder, 0, 0, "encodeur en panne"}));
  EXPECT_EQ(calls, 2);
}

// A width of 65536 does not fit the 16-bit frame rectangle fields read at 156–162. It is refused
// as Oversized with the picture's own size and no detail, and the empty seen list shows the
// encoder was never called.
TEST(AviWriter, OversizedPictureIsRefusedBeforeEncoding) {
  FakeJpeg jpeg{{4}, {}};
  CapturedImage wide{"", 65536, 1, std::vector<std::uint8_t>(65536 * 3)};
  const auto avi = write_avi_mjpeg({wide}, 12, jpeg.encoder());
  ASSERT_FALSE(avi.ok());
  EXPECT_EQ(avi.error(), (ImageWriteError{ImageWriteError::Kind::Oversized, 65536, 1, {}}));
  EXPECT_TRUE(jpeg.seen.empty());
}

// A moving gradient, so that every frame is a different real picture.
CapturedImage gradient_frame(std::uint32_t w, std::uint32_t h, std::uint32_t k) {
  // The frame is named "t" plus its index. Red moves by 20 per frame step, green grows by 5 per
  // row and blue by 1 per frame, so no two frames are equal. At 64 × 48 no channel wraps: red
  // reaches 252 + 80 and wraps only through the & 255.
  CapturedImage image{fmt::format("t{}", k), w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      image.rgb.push_back(static_cast<std::uint8_t>((x * 4 + k * 20) & 255));
      image.rgb.push_back(static_cast<std::uint8_t>(y * 5));
      image.rgb.push_back(static_cast<std::uint8_t>(128 + k));
    }
  }
  return image;
}

TEST(AviWriter, RealMovieIsReadByFfprobe) {
  // Skips rather than fails where the ffprobe oracle is absent.
  if (!test::ffprobe_available()) GTEST_SKIP() << "ffprobe is not installed (Debian package ffmpeg)";
  std::vector<CapturedImage> images;
  for (std::uint32_t k = 0; k < 5; ++k) images.push_back(gradient_frame(64, 48, k));
  const auto avi = write_avi_mjpeg(images, 12);
  ASSERT_TRUE(avi.ok()) << avi.error();
  test::TempDir dir;
  const auto path = dir.path() / "animation.avi";
  test::write_bytes(path, *avi);

  // -count_frames makes ffprobe decode the stream, so nb_read_frames counts pictures it could
  // actually read. noprint_wrappers gives bare key=value lines, which keyed_lines splits at '='.
  const auto out = test::run_oracle(test::kFfprobe,
                                    {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                     "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                                     "default=noprint_wrappers=1", path.string()});
  ASSERT_TRUE(out) << "ffprobe could not read the file";
  const auto fields = test::keyed_lines(*out, '=');
  EXPECT_EQ(fields.at("codec_name"), "mjpeg");
  EXPECT_EQ(fields.at("width"), "64");
  EXPECT_EQ(fields.at("height"), "48");
  // "12/1" matches rate 12 over scale 1 in the stream header.
  EXPECT_EQ(fields.at("r_frame_rate"), "12/1");
  EXPECT_EQ(fields.at("nb_read_frames"), "5");
}

TEST(JpegEncoder, BaselinePictureOfTheGivenSize) {
  const CapturedImage image = gradient_frame(33, 17, 0);
  const auto jpeg = encode_jpeg(image.width, image.height, image.rgb);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  const Bytes& b = *jpeg;
  ASSERT_GT(b.size(), 4u);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0xD8);  // start of image
  EXPECT_EQ(b[b.size() - 2], 0xFF);
  EXPECT_EQ(b[b.size() - 1], 0xD9);  // end of image
  // The frame header is the baseline one (SOF0), with height, width and three components.
  bool baseline = false;
  // The bound i + 9 < size keeps every read of the frame header in range. The scan stops at the
  // first SOF0, and any FF C2 met before it counts as a progressive frame.
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      baseline = true;
      // JPEG fields are big-endian, so the two bytes are swapped into a small buffer for the
      // little-endian reader. Bytes i+5..i+6 hold the height and i+7..i+8 the width, after the
      // marker, the length and the precision byte.
      EXPECT_EQ(u16_at(Bytes{b[i + 6], b[i + 5]}, 0), 17u);
      EXPECT_EQ(u16_at(Bytes{b[i + 8], b[i + 7]}, 0), 33u);
      EXPECT_EQ(b[i + 9], 3);
      break;
    }
    EXPECT_FALSE(b[i] == 0xFF && b[i + 1] == 0xC2) << "progressive frame";
  }
  EXPECT_TRUE(baseline);

  // Quality 90 scales the standard luminance table by 200 − 2·90 = 20 %:
  // its first entry 16 becomes (16·20 + 50) / 100 = 3, its last 99 becomes 20.
  bool table = false;
  // Only the first quantisation table is checked. Byte i+4 holds the precision in its high nibble
  // and the table number in its low one, so the 64 entries sit at i+5 … i+68.
  for (std::size_t i = 2; i + 4 + 64 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xDB) {
      table = true;
      EXPECT_EQ(b[i + 4] & 0xF0, 0);  // 8-bit entries
      EXPECT_EQ(b[i + 5], 3);
      EXPECT_EQ(b[i + 4 + 64], 20);
      break;
    }
  }
  EXPECT_TRUE(table);
}

// ---------------------------------------------------------------- GIF

// Reads every frame back with Pillow: the summary lines and each frame as
// RGB over the logical screen, as a viewer composes it.
struct GifReadBack {
  // Summary lines keyed by their first word, for example "size" → "6 4"; each frame's line is also
  // stored here under "frame0", "frame1" and so on.
  std::map<std::string, std::string> info;
  std::vector<std::string> frame_lines;  // "duration x0 y0 x1 y1"
  std::vector<Bytes> frames;
};

constexpr const char* kGifScript = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print("format", im.format)
print("size", im.size[0], im.size[1])
print("frames", im.n_frames)
print("loop", im.info.get("loop", "none"))
for k in range(im.n_frames):
    im.seek(k)
    box = im.tile[0][1] if im.tile else ()
    print("frame%d" % k, im.info.get("duration", "none"), *box)
    with open("%s/frame%d.rgb" % (sys.argv[2], k), "wb") as f:
        f.write(im.convert("RGB").tobytes())
)";

// Every frame file is read back before dir goes out of scope. A failed oracle run gives nullopt,
// and a missing key makes at() throw.
std::optional<GifReadBack> read_gif(const Bytes& gif) {
  test::TempDir dir;
  const auto path = dir.path() / "a.gif";
  test::write_bytes(path, gif);
  const auto out = test::run_oracle(test::kPython, {"-c", kGifScript, path.string(), dir.path().string()});
  if (!out) return std::nullopt;
  GifReadBack r;
  r.info = test::keyed_lines(*out);
  const int n = std::stoi(r.info.at("frames"));
  for (int k = 0; k < n; ++k) {
    r.frame_lines.push_back(r.info.at(fmt::format("frame{}", k)));
    r.frames.push_back(test::read_bytes(dir.path() / fmt::format("frame{}.rgb", k)));
  }
  return r;
}

class GifWriter : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp skips the test body of every GifWriter test.
  void SetUp() override {
    if (!test::pillow_available()) GTEST_SKIP() << "Pillow is not installed for /usr/bin/python3 (python3-pil)";
  }
};

// With checker set, colour a goes where x + y is even; otherwise a goes on even rows. Either way
// pixel (0, 0) is a.
CapturedImage pattern(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> a, std::array<std::uint8_t, 3> b,
                      bool checker) {
  CapturedImage image{"", w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool first = checker ? ((x + y) % 2 == 0) : (y % 2 == 0);
      const auto& c = first ? a : b;
      image.rgb.insert(image.rgb.end(), c.begin(), c.end());
    }
  }
  return image;
}

TEST_F(GifWriter, TwoColourFramesComeBackExactlyWithLoopAndDelay) {
  const std::vector<CapturedImage> images{pattern(6, 4, {255, 0, 0}, {0, 0, 255}, true),
                                          pattern(6, 4, {0, 200, 0}, {255, 255, 255}, false)};
  // 8 is the frame delay in hundredths of a second, read back as 80 ms.
  const auto gif = write_animated_gif(images, 8);
  ASSERT_TRUE(gif.ok()) << gif.error();
  const auto back = read_gif(*gif);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->info.at("format"), "GIF");
  EXPECT_EQ(back->info.at("size"), "6 4");
  EXPECT_EQ(back->info.at("loop"), "0");  // forever
  ASSERT_EQ(back->frames.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    // Box 0 0 6 4: each frame covers the whole logical screen.
    EXPECT_EQ(back->frame_lines[k], "80 0 0 6 4") << "frame " << k;  // 8 hundredths = 80 ms
    EXPECT_EQ(back->frames[k], images[k].rgb) << "frame " << k;
  }
}

TEST_F(GifWriter, FullTableOfNoiseRestartsTheCodeTableAndStaysExact) {
  // 256 colours at random over 160 × 160 pixels: the code table fills up
  // many times over. A later 1 × 1 frame of one colour lands at the top left.
  std::mt19937 rng(12345);
  std::vector<std::array<std::uint8_t, 3>> colours(256);
  // Red is i, so all 256 colours are distinct and fill a whole palette.
  for (std::size_t i = 0; i < 256; ++i) colours[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)};
  CapturedImage noise{"", 160, 160, {}};
  for (int i = 0; i < 160 * 160; ++i) {
    const auto& c = colours[rng() % 256];
    noise.rgb.insert(noise.rgb.end(), c.begin(), c.end());
  }
  const CapturedImage dot = solid(1, 1, {1, 2, 3});
  const auto gif = write_animated_gif({noise, dot}, 8);
  ASSERT_TRUE(gif.ok());
  const auto back = read_gif(*gif);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->frames.size(), 2u);
  EXPECT_EQ(back->frames[0], noise.rgb);
  EXPECT_EQ(back->frame_lines[1], "80 0 0 1 1");
  // The 1 × 1 frame is composed over the first one, so only the top-left pixel changes in what the
  // viewer shows.
  Bytes expected = noise.rgb;
  expected[0] = 1;
  expected[1] = 2;
  expected[2] = 3;
  EXPECT_EQ(back->frames[1], expected);
}

// 300 colours are more than a 256-entry palette holds, so exact read-back is impossible and the
// test bounds the average error instead.
TEST_F(GifWriter, ThreeHundredColourGradientIsQuantisedClosely) {
  // Colour k = (13·(k mod 20), 17·⌊k / 20⌋, 100) for k = 0 … 299: 300 distinct
  // colours, one per column, ten rows.
  CapturedImage image{"", 300, 10, {}};
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t k = 0; k < 300; ++k) {
      image.rgb.insert(image.rgb.end(), {std::uint8_t(13 * (k % 20)), std::uint8_t(17 * (k / 20)), 100});
    }
  }
  const auto gif = write_animated_gif({image}, 8);
  ASSERT_TRUE(gif.ok());
  const auto back = read_gif(*gif);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->frames.size(), 1u);
  ASSERT_EQ(back->frames[0].size(), image.rgb.size());
  std::array<double, 3> error{};
  for (std::size_t i = 0; i < image.rgb.size(); ++i) error[i % 3] += std::abs(int{back->frames[0][i]} - image.rgb[i]);
  // Mean absolute error per channel over 300 × 10 = 3000 pixels must stay under 8.
  for (int c = 0; c < 3; ++c) EXPECT_LT(error[c] / 3000.0, 8.0) << "channel " << c;
}

// The screen takes the first frame's 4 × 3. The 7 × 5 frame is cut to its top-left 4 × 3 block,
// which the expected bytes rebuild with the same colour formula.
TEST_F(GifWriter, LaterFrameLargerThanTheScreenIsClipped) {
  const CapturedImage first = solid(4, 3, {200, 0, 0});
  CapturedImage big{"", 7, 5, {}};
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 7; ++x) big.rgb.insert(big.rgb.end(), {std::uint8_t(x * 30), std::uint8_t(y * 40), 7});
  }
  const auto gif = write_animated_gif({first, big}, 8);
  ASSERT_TRUE(gif.ok());
  const auto back = read_gif(*gif);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->info.at("size"), "4 3");
  ASSERT_EQ(back->frames.size(), 2u);
  EXPECT_EQ(back->frame_lines[1], "80 0 0 4 3");
  Bytes expected;
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) expected.insert(expected.end(), {std::uint8_t(x * 30), std::uint8_t(y * 40), 7});
  }
  EXPECT_EQ(back->frames[1], expected);
}

// Zero-sized pictures are refused as Empty and carry their own size, whether the bad one comes
// second or is the only one. A height of 70000 is over what the format's 16-bit size fields hold
// and is refused as Oversized.
TEST(GifWriterErrors, EmptyAndOversizedPicturesAreRefused) {
  const auto empty = write_animated_gif({solid(4, 4, {1, 1, 1}), solid(0, 5, {})}, 8);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), (ImageWriteError{ImageWriteError::Kind::Empty, 0, 5, {}}));
  const auto empty_both = write_animated_gif({solid(0, 0, {})}, 8);
  ASSERT_FALSE(empty_both.ok());
  EXPECT_EQ(empty_both.error(), (ImageWriteError{ImageWriteError::Kind::Empty, 0, 0, {}}));
  CapturedImage tall{"", 1, 70000, std::vector<std::uint8_t>(70000 * 3)};
  const auto big = write_animated_gif({tall}, 8);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), (ImageWriteError{ImageWriteError::Kind::Oversized, 1, 70000, {}}));
}

// ---------------------------------------------------------------- PNG, Base64, PPM

// The animation writers tell each picture as it is encoded, in order, and
// write the same file whether anyone listens or not.
TEST(AnimationWriters, EachPictureIsToldAsItIsEncodedAndTheFileIsTheSame) {
  // The third picture has another size, so progress is also checked across a size change.
  const std::vector<CapturedImage> images{pattern(6, 4, {255, 0, 0}, {0, 0, 255}, true), solid(6, 4, {9, 9, 9}),
                                          pattern(5, 3, {1, 2, 3}, {4, 5, 6}, false)};
  // Each pair is (pictures done, total), from 1 of 3 to 3 of 3.
  const std::vector<std::pair<std::size_t, std::size_t>> each{{1, 3}, {2, 3}, {3, 3}};
  std::vector<std::pair<std::size_t, std::size_t>> told;
  const FrameProgress listen = [&](std::size_t done, std::size_t total) { told.emplace_back(done, total); };

  const auto gif = write_animated_gif(images, 8, listen);
  ASSERT_TRUE(gif.ok());
  EXPECT_EQ(told, each);
  // The progress callback must not change a single output byte.
  EXPECT_EQ(*gif, *write_animated_gif(images, 8));

  told.clear();
  const auto avi = write_avi_mjpeg(images, 12, encode_jpeg, listen);
  ASSERT_TRUE(avi.ok());
  EXPECT_EQ(told, each);
  EXPECT_EQ(*avi, *write_avi_mjpeg(images, 12));

  // A refusal before any encoding tells nothing.
  told.clear();
  // The zero-width second picture is refused before the first one is encoded, so no progress is
  // reported at all.
  EXPECT_FALSE(write_animated_gif({solid(4, 4, {1, 1, 1}), solid(0, 5, {})}, 8, listen).ok());
  EXPECT_TRUE(told.empty());
}

TEST(PngEncoder, PixelsReadBackEqual) {
  if (!test::pillow_available()) GTEST_SKIP() << "Pillow is not installed for /usr/bin/python3 (python3-pil)";
  const CapturedImage image = gradient_frame(37, 11, 3);
  const auto png = encode_png(image.width, image.height, image.rgb);
  ASSERT_TRUE(png.ok()) << png.error();
  test::TempDir dir;
  test::write_bytes(dir.path() / "a.png", *png);
  // In RGB mode, tobytes is the raw row-by-row RGB, which must equal the input exactly, with no
  // interlacing.
  const auto out = test::run_oracle(
      test::kPython,
      {"-c",
       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
       "print('format', im.format)\nprint('mode', im.mode)\nprint('size', *im.size)\n"
       "print('interlace', im.info.get('interlace', 0))\nopen(sys.argv[2], 'wb').write(im.tobytes())\n",
       (dir.path() / "a.png").string(), (dir.path() / "a.rgb").string()});
  ASSERT_TRUE(out);
  const auto info = test::keyed_lines(*out);
  EXPECT_EQ(info.at("format"), "PNG");
  EXPECT_EQ(info.at("mode"), "RGB");
  EXPECT_EQ(info.at("size"), "37 11");
  EXPECT_EQ(info.at("interlace"), "0");
  EXPECT_EQ(test::read_bytes(dir.path() / "a.rgb"), image.rgb);
}

TEST(PngEncoder, ZeroSizeIsTheEncodersError) {
  const auto png = encode_png(0, 3, {});
  ASSERT_FALSE(png.ok());
  EXPECT_FALSE(png.error().empty());
}

TEST(Base64, StandardAlphabetAndPadding) {
  // "abcd" is one full three-byte group plus one leftover byte, hence the "==" after "ZA".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"abcd", "YWJjZA=="},
      {"\xFB\xFF", "+/8="},  // 111110 111111 1111(00): the last two letters of the alphabet
  };
  for (const auto& [in, out] : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    EXPECT_EQ(base64_encode({p, in.size()}), out) << in;
  }
}

TEST(Base64, LongInputHasNoLineBreaks) {
  // 300 bytes are 100 groups, giving 400 characters with no line breaks inserted anywhere.
  const Bytes zeros(300, 0);
  EXPECT_EQ(base64_encode(zeros), std::string(400, 'A'));
}

TEST(Ppm, TwoByOneWindow) {
  // Alpha 255 and alpha 0 both vanish, so the PPM output does not depend on alpha.
  const std::vector<std::uint8_t> rgba{10, 20, 30, 255, 40, 50, 60, 0};
  const auto ppm = encode_ppm(2, 1, rgba);
  const std::string header = "P6\n2 1\n255\n";
  Bytes expected(header.begin(), header.end());
  expected.insert(expected.end(), {10, 20, 30, 40, 50, 60});
  EXPECT_EQ(ppm, expected);
}

TEST(Ppm, HeaderThenRgbRows) {
  const std::vector<std::uint8_t> rgba{1, 2, 3, 255, 4, 5, 6, 0};
  const auto ppm = encode_ppm(2, 1, rgba);
  const std::string expected = std::string("P6\n2 1\n255\n") + "\x01\x02\x03\x04\x05\x06";
  EXPECT_EQ(std::string(ppm.begin(), ppm.end()), expected);
  // Eight bytes hold only 2 of the 4 pixels a 2 × 2 image needs, so the call throws
  // std::logic_error.
  EXPECT_THROW(encode_ppm(2, 2, rgba), std::logic_error);
}

}  // namespace
}  // namespace corvane
