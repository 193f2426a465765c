#pragma once
// The one table from the operating system's failures to PYX's error codes.

#include <cstdint>

namespace pyx {

// A failure of a file operation (create, write, rename, open, read) with this errno.
int16_t FileErrorCode(int errnoValue);
// A failure to check or start a program with this errno.
int16_t ProgramErrorCode(int errnoValue);

}  // namespace pyx
