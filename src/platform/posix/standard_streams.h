#pragma once
// The programs' standard descriptors: never handed to a file they open, and their own output
// (a summary, --help, --version, a port list, the messages) written whole, a failure told
// rather than lost, as the GNU tools do.

#include <string_view>

namespace pyx {

// The exit status of a program whose output could not be written.
inline constexpr int kOutputFailedStatus = 4;

// First thing in main: each of descriptors 0, 1 and 2 that is closed is taken by /dev/null,
// opened the wrong way round (0 for writing, 1 and 2 for reading), so that no file the program
// opens later becomes its standard output, and a write there still fails (EBADF).
void TakeClosedStandardDescriptors();

// Writes all of text to standard output: 0, or the errno of the write that failed. A pipe
// nobody reads is EPIPE, never SIGPIPE.
int WriteStandardOutput(std::string_view text);
// The same for standard error, where a failure has nowhere to be told.
void WriteStandardError(std::string_view text);

}  // namespace pyx
