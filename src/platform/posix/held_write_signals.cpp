#include "platform/posix/held_write_signals.h"

#include <cerrno>
#include <ctime>

namespace pyx {
namespace {

sigset_t WriteSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
  return set;
}

}  // namespace

HeldWriteSignals::HeldWriteSignals() {
  const sigset_t held = WriteSignals();
  pthread_sigmask(SIG_BLOCK, &held, &before_);
}

HeldWriteSignals::~HeldWriteSignals() {
  const int savedErrno = errno;
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  errno = savedErrno;
}

void HeldWriteSignals::TakeRaised(int writeErrno) {
  const int signalNumber = writeErrno == EPIPE ? SIGPIPE : writeErrno == EFBIG ? SIGXFSZ : 0;
  if (signalNumber == 0) return;
  // The kernel raises it on the writing thread, and a wait takes the thread's own signals
  // before the process's. An EFBIG from a file system's own size limit raises nothing, hence
  // the look first.
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigismember(&pending, signalNumber) != 1) return;
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signalNumber);
  const timespec now{0, 0};
  const int savedErrno = errno;
  while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
  }
  errno = savedErrno;
}

}  // namespace pyx
