/*
 * Linux versions of the platform helpers for environment lookup, paths, the per-user data
 * directory, and whole-file writing and reading. Paths are already native byte strings, so UTF-8
 * passes through unchanged. write_file_atomic_pieces streams a producer's pieces into a temporary
 * file beside the target, syncs it, then renames it over the target. write_file_in_place truncates
 * and writes the target directly. Failures are reported as strerror text.
 */
#include "app/platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform {

std::optional<std::string> getenv_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_utf8(const std::filesystem::path& path) { return path.native(); }

bool is_path_separator(char c) { return c == '/'; }

// Empty values count as unset, and LOCALAPPDATA, XDG_CONFIG_HOME and HOME are tried in that order.
// With only HOME=/home/u set, the result is /home/u/.config/Corvane.
std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env) {
  auto non_empty = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    if (v && !v->empty()) return v;
    return std::nullopt;
  };
  if (auto v = non_empty("LOCALAPPDATA")) return std::filesystem::path(*v) / "Corvane";
  if (auto v = non_empty("XDG_CONFIG_HOME")) return std::filesystem::path(*v) / "Corvane";
  if (auto v = non_empty("HOME")) return std::filesystem::path(*v) / ".config" / "Corvane";
  return std::nullopt;
}

Status write_file_atomic_pieces(const std::filesystem::path& path,
                                const std::function<Status(const PieceSink&)>& produce) {
  // The rename below would replace a file marked read-only; a directory is
  // refused as well before anything is created beside it.
  struct stat target;
  // A failed stat, such as for a target that does not exist yet, skips both checks. A target with
  // mode 0444 has no write bit and gives EACCES.
  if (::stat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) return fail(std::string(std::strerror(EISDIR)));
    if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail(std::string(std::strerror(EACCES)));
  }
  std::filesystem::path tmp = path;
  // Gives a name such as "notes.json.tmp-4123" in the same directory, so the rename stays within
  // one filesystem.
  tmp += ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(std::string(std::strerror(errno)));
  int write_error = 0;
  // Retries short writes and EINTR until the whole piece is written. The first other error is
  // kept, and every later call then returns false without writing.
  const PieceSink put = [&](std::string_view piece) {
    std::size_t done = 0;
    while (write_error == 0 && done < piece.size()) {
      const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
      if (n < 0) {
        if (errno != EINTR) write_error = errno;
        continue;
      }
      done += static_cast<std::size_t>(n);
    }
    return write_error == 0;
  };
  Status produced;
  try {
    produced = produce(put);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    // The temporary is removed before the producer's exception propagates.
    throw;
  }
  if (write_error != 0 || !produced) {
    ::close(fd);
    ::unlink(tmp.c_str());
    // A write error takes precedence over the producer's own failure status, which is otherwise
    // returned unchanged.
    if (write_error != 0) return fail(std::string(std::strerror(write_error)));
    return produced;
  }
  // The data is synced before the rename so the name never points at unwritten contents, and a
  // failing close counts as an error too.
  int err = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return fail(std::string(std::strerror(err)));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // errno is saved before unlink can overwrite it.
    err = errno;
    ::unlink(tmp.c_str());
    return fail(std::string(std::strerror(err)));
  }
  return {};
}

// Returns false if open fails, on any write error other than EINTR, or if close fails. A failed
// write leaves the target truncated or partly written.
bool write_file_in_place(const std::filesystem::path& path, std::string_view text) noexcept {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == text.size();
}

Result<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    const int err = errno;
    // The first field is true when the file or a directory on its path is missing.
    return fail(ReadFailure{err == ENOENT || err == ENOTDIR, std::strerror(err)});
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    out.append(buf, n);
    // A short read means end of file or an error, and ferror below tells them apart.
    if (n < sizeof buf) break;
  }
  const bool error = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (error) return fail(ReadFailure{false, std::strerror(err)});
  return out;
}

}  // namespace corvane::platform
