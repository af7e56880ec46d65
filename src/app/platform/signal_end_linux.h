#pragma once
// Ending the process as a signal would have ended it, had nothing caught it.

namespace corvane::platform {

// Puts the signal back to its default action, unblocks it and raises it:
// whoever started the process (a shell, the session manager, a launcher)
// sees which signal ended it. Ends with 128 + its number should it come back.
[[noreturn]] void end_by_signal(int signal) noexcept;

}  // namespace corvane::platform
