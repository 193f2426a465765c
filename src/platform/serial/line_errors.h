#pragma once
// The one table from a serial device's failures to the ErrorCode the user is shown.

#include <cstdint>
#include <string>

namespace pyx {

// Where in a device line's life a system call failed.
enum class LineStep {
  Open,       // open(2)
  Lock,       // flock(LOCK_EX | LOCK_NB)
  Inspect,    // TCGETS, TIOCMGET: is this a serial device at all?
  Configure,  // TCSETS, TIOCEXCL
  Write,      // TIOCMSET
  Watch,      // TIOCMIWAIT, TIOCGICOUNT: waiting for the inputs
};

const char* LineStepName(LineStep step);

// The ErrorCode for errnoValue at that step (EINTR never gets here: it is retried).
int16_t LineErrorCode(LineStep step, int errnoValue);

// Raises that ErrorCode, with the path, the step and the system's words for the detail, and
// after them what to do about it when there is a hint.
[[noreturn]] void RaiseLineError(LineStep step, int errnoValue, const std::string& path,
                                 const std::string& hint = {});

}  // namespace pyx
