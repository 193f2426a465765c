#include "platform/posix/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/held_write_signals.h"

namespace pyx {
namespace {

int WriteWhole(int fd, std::string_view text) {
  HeldWriteSignals held;
  while (!text.empty()) {
    const ssize_t done = write(fd, text.data(), text.size());
    if (done >= 0) {
      text.remove_prefix(static_cast<size_t>(done));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor someone else made non-blocking: wait until it takes more.
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, -1);
      continue;
    }
    const int failure = errno;
    held.TakeRaised(failure);
    return failure;
  }
  return 0;
}

}  // namespace

void TakeClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open gives the lowest free descriptor, which is this one: the lower ones are open.
    const int taken = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (taken >= 0 && taken != fd) close(taken);
  }
}

int WriteStandardOutput(std::string_view text) { return WriteWhole(STDOUT_FILENO, text); }

void WriteStandardError(std::string_view text) { WriteWhole(STDERR_FILENO, text); }

}  // namespace pyx
