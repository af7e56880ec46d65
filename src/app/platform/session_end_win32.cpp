#include "app/platform/session_end.h"

#include <windows.h>

#include <cstdio>

namespace corvane::platform {

namespace {

// An exception of the system that no handler took (an access violation,
// memory the heap could not give): the session ends as on std::terminate.
// A C++ exception nothing catches reaches std::terminate instead.
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
  // No stack is left to write anything with: the system's own report.
  if (code == EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
  static char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  end_session({code == STATUS_NO_MEMORY ? SessionEndCause::OutOfMemory : SessionEndCause::SystemFault, text});
}

}  // namespace

void install_system_endings() { SetUnhandledExceptionFilter(&on_unhandled_exception); }

}  // namespace corvane::platform
