/*
 * Encodes pictures into in-memory files. JPEG goes through libjpeg, whose errors longjmp back into
 * `run_jpeg`. A Motion-JPEG AVI is built from frames produced by a pluggable encoder, then
 * assembled as a header list, a movi list of chunks and an idx1 index. PNG is written by libpng's
 * simplified API in two passes, first measuring and then writing. Base64 and binary PPM are
 * produced by direct byte loops.
 */
#include "io/images/image_writers.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include "io/images/image_limits.h"

namespace corvane {

namespace {

void check_rgb_size(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb, const char* who) {
  // The size is widened to std::size_t before multiplying; a mismatch is a caller error and throws
  // rather than returning a Result.
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3) {
    throw std::logic_error(fmt::format("{}: pixel buffer does not match the size", who));
  }
}

// ---- JPEG

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the encoding function with the library's message.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  // The jump returns control into `run_jpeg` at its setjmp, which then yields nonzero.
  std::longjmp(errors->jump, 1);
}

// Replaces output_message so that warnings are dropped instead of being printed.
void jpeg_quiet(j_common_ptr) {}

// Everything the library touches lives here, outside the function that sets
// the jump point, so nothing is left indeterminate after a jump.
struct JpegJob {
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// Only plain C data between setjmp and the library calls.
bool run_jpeg(JpegJob& job, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb) {
  job.cinfo.err = jpeg_std_error(&job.errors.manager);
  job.errors.manager.error_exit = jpeg_error_exit;
  job.errors.manager.output_message = jpeg_quiet;
  job.errors.message[0] = '\0';
  // setjmp gives 0 when first called; after an error it gives nonzero, and the compressor is
  // destroyed before false is returned.
  if (setjmp(job.errors.jump)) {
    jpeg_destroy_compress(&job.cinfo);
    return false;
  }
  jpeg_create_compress(&job.cinfo);
  // libjpeg allocates and grows job.buffer, and `encode_jpeg` frees it with std::free.
  jpeg_mem_dest(&job.cinfo, &job.buffer, &job.size);
  job.cinfo.image_width = width;
  job.cinfo.image_height = height;
  job.cinfo.input_components = 3;
  job.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&job.cinfo);
  jpeg_set_quality(&job.cinfo, 90, TRUE);
  jpeg_start_compress(&job.cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  while (job.cinfo.next_scanline < job.cinfo.image_height) {
    // JSAMPROW is a non-const row pointer, so the const input is cast; next_scanline advances by
    // one per row written.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + job.cinfo.next_scanline * stride);
    jpeg_write_scanlines(&job.cinfo, &row, 1);
  }
  jpeg_finish_compress(&job.cinfo);
  jpeg_destroy_compress(&job.cinfo);
  return true;
}

// ---- AVI

void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_code(Bytes& out, const char (&code)[5]) { out.insert(out.end(), code, code + 4); }

}  // namespace

Result<Bytes> encode_jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
  check_rgb_size(width, height, rgb, "encode_jpeg");
  JpegJob job;
  const bool ok = run_jpeg(job, width, height, rgb.data());
  Bytes out;
  if (ok) out.assign(job.buffer, job.buffer + job.size);
  // Runs on both paths, since a failure can come after the buffer was allocated;
  // std::free(nullptr) does nothing.
  std::free(job.buffer);
  if (!ok) return fail(std::string(job.errors.message));
  return out;
}

Result<Bytes, ImageWriteError> write_avi_mjpeg(const std::vector<CapturedImage>& images, std::uint32_t fps,
                                               const JpegEncoder& encode, const FrameProgress& progress) {
  if (images.empty()) throw std::logic_error("write_avi_mjpeg: no image");
  for (const CapturedImage& image : images) {
    // Every image is checked before any encoding, so a refusal encodes nothing.
    if (auto refused = refuse_oversized(image)) return fail(std::move(*refused));
  }
  std::vector<Bytes> jpegs;
  jpegs.reserve(images.size());
  for (const CapturedImage& image : images) {
    check_rgb_size(image.width, image.height, image.rgb, "write_avi_mjpeg");
    auto jpeg = encode(image.width, image.height, image.rgb);
    if (!jpeg) return fail(ImageWriteError{ImageWriteError::Kind::Encoder, 0, 0, jpeg.error()});
    jpegs.push_back(std::move(jpeg).value());
    if (progress) progress(jpegs.size(), images.size());
  }

  const std::uint64_t n = jpegs.size();
  const std::uint32_t width = images.front().width;
  const std::uint32_t height = images.front().height;
  std::uint64_t largest = 0;
  std::uint64_t movi = 4;  // "movi", then each chunk's header and padded data
  for (const Bytes& jpeg : jpegs) {
    largest = std::max<std::uint64_t>(largest, jpeg.size());
    // Each chunk is an 8-byte header plus data padded to even length; a 1001-byte JPEG adds
    // 8+1001+1 = 1010.
    movi += 8 + jpeg.size() + (jpeg.size() & 1);
  }
  // The RIFF size counts everything after its first 8 bytes: "AVI " (4), the hdrl list (8+192),
  // the movi list header (8), movi itself, and idx1 (8 plus 16 per frame). That gives movi + 16n +
  // 220.
  const std::uint64_t riff = movi + 16 * n + 220;
  // Checked in 64 bits before the values are narrowed to the container's 32-bit fields.
  if (riff > 0xFFFFFFFFu || largest > 0xFFFFFFFFu) {
    return fail(ImageWriteError{ImageWriteError::Kind::AviTooLarge, 0, 0, {}});
  }
  const auto max_size = static_cast<std::uint32_t>(largest);
  const auto movi_size = static_cast<std::uint32_t>(movi);
  const std::uint32_t frames = static_cast<std::uint32_t>(n);

  Bytes head;
  head.reserve(224);
  put_code(head, "RIFF");
  put_u32(head, static_cast<std::uint32_t>(riff));
  put_code(head, "AVI ");
  put_code(head, "LIST");
  // 192 = "hdrl" (4) + avih (8+56) + the strl list (8+116).
  put_u32(head, 192);
  put_code(head, "hdrl");
  put_code(head, "avih");
  put_u32(head, 56);
  // An fps of 0 is treated as 1 to avoid dividing by zero; 25 fps gives 40000 µs.
  put_u32(head, 1000000u / (fps == 0 ? 1u : fps));                                       // µs per frame
  // Computed in 64 bits, then truncated to 32.
  put_u32(head, static_cast<std::uint32_t>(static_cast<std::uint64_t>(fps) * largest));  // max bytes per second
  put_u32(head, 0);                                                                      // padding granularity
  put_u32(head, 0x10);                                                                   // has an index
  put_u32(head, frames);
  put_u32(head, 0);  // initial frames
  put_u32(head, 1);  // streams
  put_u32(head, max_size);
  put_u32(head, width);
  put_u32(head, height);
  for (int i = 0; i < 4; ++i) put_u32(head, 0);
  put_code(head, "LIST");
  // 116 = "strl" (4) + strh (8+56) + strf (8+40).
  put_u32(head, 116);
  put_code(head, "strl");
  put_code(head, "strh");
  put_u32(head, 56);
  put_code(head, "vids");
  put_code(head, "MJPG");
  put_u32(head, 0);  // flags
  put_u16(head, 0);  // priority
  put_u16(head, 0);  // language
  put_u32(head, 0);  // initial frames
  put_u32(head, 1);  // scale
  put_u32(head, fps);
  put_u32(head, 0);  // start
  put_u32(head, frames);
  put_u32(head, max_size);
  put_u32(head, 0xFFFFFFFFu);  // quality
  put_u32(head, 0);            // sample size
  put_u16(head, 0);
  put_u16(head, 0);
  // The frame rectangle's right and bottom are 16-bit; `refuse_oversized` keeps both sides within
  // 65535.
  put_u16(head, static_cast<std::uint16_t>(width));
  put_u16(head, static_cast<std::uint16_t>(height));
  put_code(head, "strf");
  put_u32(head, 40);
  // The format header's own size field repeats 40.
  put_u32(head, 40);
  put_u32(head, width);
  put_u32(head, height);
  put_u16(head, 1);   // planes
  put_u16(head, 24);  // bits per pixel
  put_code(head, "MJPG");
  put_u32(head, static_cast<std::uint32_t>(static_cast<std::uint64_t>(width) * height * 3));
  for (int i = 0; i < 4; ++i) put_u32(head, 0);
  put_code(head, "LIST");
  put_u32(head, movi_size);
  put_code(head, "movi");

  Bytes chunks;
  chunks.reserve(movi - 4);
  Bytes index;
  index.reserve(8 + 16 * n);
  put_code(index, "idx1");
  put_u32(index, static_cast<std::uint32_t>(16 * n));
  // Index offsets are measured from the "movi" tag, so the first chunk sits at 4. Each step adds
  // the same padded length as the movi total.
  std::uint32_t offset = 4;  // from the first byte of "movi"
  for (const Bytes& jpeg : jpegs) {
    const auto size = static_cast<std::uint32_t>(jpeg.size());
    put_code(chunks, "00dc");
    put_u32(chunks, size);
    chunks.insert(chunks.end(), jpeg.begin(), jpeg.end());
    if (size & 1) chunks.push_back(0);
    put_code(index, "00dc");
    put_u32(index, 0x10);  // key frame
    put_u32(index, offset);
    put_u32(index, size);
    offset += 8 + size + (size & 1);
  }

  Bytes out;
  out.reserve(head.size() + chunks.size() + index.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), chunks.begin(), chunks.end());
  // The index follows the movi list, as the RIFF size above assumes.
  out.insert(out.end(), index.begin(), index.end());
  return out;
}

Result<Bytes> encode_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
  check_rgb_size(width, height, rgb, "encode_png");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // The first pass measures, the second writes.
  png_alloc_size_t size = 0;
  // With a null buffer the call only stores the needed size in `size`.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
    // The message is copied before png_image_free releases the image.
    std::string message = image.message;
    png_image_free(&image);
    return fail(std::move(message));
  }
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return fail(std::move(message));
  }
  png_image_free(&image);
  // The second call may report a smaller final size than measured.
  out.resize(size);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each 3 bytes become 4 characters, with a partial group rounded up.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and "==", two give three and "="; the single byte 0x4D
  // encodes as "TQ==".
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<std::uint8_t> encode_ppm(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  // Four bytes per pixel are required here, unlike the 3-byte writers.
  if (rgba.size() != pixels * 4) throw std::logic_error("encode_ppm: pixel buffer does not match the size");
  // Maxval 255 means one byte per channel.
  const std::string header = fmt::format("P6\n{} {}\n255\n", width, height);
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.reserve(header.size() + pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    out.push_back(rgba[4 * i]);
    out.push_back(rgba[4 * i + 1]);
    out.push_back(rgba[4 * i + 2]);
  }
  return out;
}

}  // namespace corvane
