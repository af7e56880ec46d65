/*
 * Thin layers: text writes become byte writes, bytes go as one piece to write_file_atomic_pieces,
 * and read_file keeps only a read failure's system text.
 */
#include "app/platform/paths.h"

namespace corvane::platform {

Status write_file_atomic(const std::filesystem::path& path, std::string_view text) {
  return write_file_atomic(path, std::span<const std::uint8_t>(
                                     reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // One piece: the bytes as they are.
  return write_file_atomic_pieces(path, [bytes](const PieceSink& put) -> Status {
    (void)put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // With a single piece, nothing is left to skip after a failed put.
    return {};
  });
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto read = read_whole_file(path);
  // Whether the file was missing is dropped.
  if (!read) return fail(read.error().reason);
  return std::move(read).value();
}

}  // namespace corvane::platform
