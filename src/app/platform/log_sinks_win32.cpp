#include "app/platform/log_sinks.h"

#include <windows.h>

#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "app/platform/text_win32.h"

namespace corvane::platform {

namespace {

// Each line to the debugger's output (OutputDebugStringW), read by a
// debugger or a viewer of debug output.
class DebuggerSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    OutputDebugStringW(wide(std::string_view(formatted.data(), formatted.size())).c_str());
  }
  void flush_() override {}
};

}  // namespace

std::vector<spdlog::sink_ptr> log_sinks() {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<DebuggerSink>()};
  // UTF-8 bytes to standard error when there is one (redirected, or a
  // console the program was started from).
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err && err != INVALID_HANDLE_VALUE) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  return sinks;
}

}  // namespace corvane::platform
