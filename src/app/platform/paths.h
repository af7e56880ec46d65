#pragma once
// Paths and files: the application data folder, paths made from the
// program's text and back, safe file writes and whole-file reads.
//
// Paths travel through the program as UTF-8 text; the system sees its own
// form (bytes on Linux, UTF-16 on Windows). A path is made from text with
// path_from_utf8 only: a std::filesystem::path built straight from a
// std::string reads the bytes in Windows' local code page, which garbles
// every accent. The file functions below refuse text for that reason.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace corvane::platform {

// Looks an environment variable up; none when it is not set. The value as
// UTF-8 (on Windows a lone surrogate keeps the form that UTF-8 checks refuse).
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> getenv_text(const char* name);

// The path named by the text.
std::filesystem::path path_from_utf8(std::string_view text);
// The path's text: on Linux its bytes as they are (not always UTF-8); on
// Windows its UTF-8, a lone surrogate (which only a Windows name can hold)
// in the form that UTF-8 checks refuse. path_from_utf8 gives the same path
// back.
std::string path_utf8(const std::filesystem::path& path);

// Whether the character separates the components of a path's text: '/' on
// Linux; '/' and '\\' on Windows.
bool is_path_separator(char c);

// The folder of the preferences and the start-up error log: LOCALAPPDATA
// when set and not empty, else the system's own place for such data (Linux:
// XDG_CONFIG_HOME, else HOME/.config; Windows: the user's local application
// data folder); then "Corvane". None when there is none.
std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env = getenv_text);

// Writes the whole file through a temporary file in the same folder renamed
// over the target, so a failed write leaves the previous file intact. A
// directory and a file without any write permission are refused as targets.
// The error is the operating system's text.
Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Status write_file_atomic(const std::filesystem::path& path, std::string_view text);

// Takes the file's bytes piece by piece; false once a write has failed (the
// rest is not wanted).
using PieceSink = std::function<bool(std::string_view)>;
// Writes the file as above, its bytes made while it is written: `produce`
// hands them to the sink it is given, so that a long text is never held
// whole. A failure of `produce` (its error), or a fault it throws, drops the
// file as a failed write does.
Status write_file_atomic_pieces(const std::filesystem::path& path,
                                const std::function<Status(const PieceSink&)>& produce);

// Writes the text as the whole file, in place (the file made or emptied
// first), allocating nothing: for an ending that may find no memory left,
// with the path made beforehand. True when all of it was written.
bool write_file_in_place(const std::filesystem::path& path, std::string_view text) noexcept;

// Why a file could not be read: it is not there (no such file, or a folder
// of its path missing), or the operating system's text for any other reason
// (no permission, a folder, a read error).
struct ReadFailure {
  bool missing = false;
  std::string reason;  // the system's text, in both cases
  bool operator==(const ReadFailure&) const = default;
};

// Reads the whole file.
Result<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path);
// The same, the error being the operating system's text alone.
Result<std::string> read_file(const std::filesystem::path& path);

// Text is no path here: make one with path_from_utf8.
void write_file_atomic(const std::string&, std::span<const std::uint8_t>) = delete;
void write_file_atomic(const std::string&, std::string_view) = delete;
void write_file_atomic(const char*, std::span<const std::uint8_t>) = delete;
void write_file_atomic(const char*, std::string_view) = delete;
void write_file_atomic_pieces(const std::string&, const std::function<Status(const PieceSink&)>&) = delete;
void write_file_atomic_pieces(const char*, const std::function<Status(const PieceSink&)>&) = delete;
void read_file(const std::string&) = delete;
void read_file(const char*) = delete;
void read_file(std::string_view) = delete;
void read_whole_file(const std::string&) = delete;
void read_whole_file(const char*) = delete;
void read_whole_file(std::string_view) = delete;

}  // namespace corvane::platform
