#include "platform/terminal/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/posix/monotonic_clock.h"

namespace pyx {
namespace {

// Far more than one frame of the 80 x 25 screen, however many colour changes it holds; the
// pipe is emptied after every frame, so curses never waits on it.
constexpr int kPipeBytes = 1 << 20;

}  // namespace

TerminalOutput::TerminalOutput(int ttyFd) : ttyFd_(ttyFd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "terminal output pipe");
  pipeRead_ = ends[0];
  fcntl(pipeRead_, F_SETFL, O_NONBLOCK);
  // A smaller pipe still holds a frame; only a failure to make one is fatal.
  fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);
  cursesStream_ = fdopen(ends[1], "w");
  if (cursesStream_ == nullptr) {
    const int saved = errno;
    close(ends[0]);
    close(ends[1]);
    throw std::system_error(saved, std::generic_category(), "terminal output stream");
  }
  flagsBefore_ = fcntl(ttyFd_, F_GETFL);
  Own();
}

TerminalOutput::~TerminalOutput() {
  Release();
  if (cursesStream_) std::fclose(cursesStream_);
  if (pipeRead_ >= 0) close(pipeRead_);
}

void TerminalOutput::Own() {
  if (owned_ || flagsBefore_ < 0) return;
  fcntl(ttyFd_, F_SETFL, flagsBefore_ | O_NONBLOCK);
  owned_ = true;
}

void TerminalOutput::Release() {
  if (!owned_) return;
  fcntl(ttyFd_, F_SETFL, flagsBefore_);
  owned_ = false;
}

void TerminalOutput::Collect() {
  char bytes[16384];
  for (;;) {
    const ssize_t count = read(pipeRead_, bytes, sizeof bytes);
    if (count > 0) {
      pending_.append(bytes, static_cast<size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    return;
  }
}

void TerminalOutput::Append(std::string_view bytes) {
  Collect();
  pending_.append(bytes);
}

bool TerminalOutput::Pump() {
  Collect();
  while (sent_ < pending_.size()) {
    const ssize_t done = write(ttyFd_, pending_.data() + sent_, pending_.size() - sent_);
    if (done > 0) {
      sent_ += static_cast<size_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EAGAIN) return false;
    // Hung up or gone: nothing will ever be taken.
    Discard();
    return true;
  }
  pending_.clear();
  sent_ = 0;
  return true;
}

bool TerminalOutput::FlushWithin(int64_t withinNs) {
  const int64_t deadline = MonotonicNowNs() + withinNs;
  while (!Pump()) {
    const int64_t left = deadline - MonotonicNowNs();
    if (left <= 0) {
      Discard();
      return false;
    }
    pollfd writable{ttyFd_, POLLOUT, 0};
    poll(&writable, 1, static_cast<int>((left + 999'999) / 1'000'000));
  }
  return true;
}

void TerminalOutput::Discard() {
  Collect();
  pending_.clear();
  sent_ = 0;
}

bool TerminalOutput::idle() {
  Collect();
  return sent_ >= pending_.size();
}

}  // namespace pyx
