#pragma once
// A write that fails can raise a signal on its own thread: SIGPIPE for a pipe nobody reads
// (EPIPE), SIGXFSZ past the file size limit (EFBIG). Their default action ends the process,
// so a trace whose reader went away, or a summary into a closed pipe, would kill the run with
// the line at +12 V. While a HeldWriteSignals lives they are held on the calling thread, and
// TakeRaised takes away the one a failed write raised: the failure is only the write's error.
// The same signal sent to the process (kill) is pending for the process, not for this thread;
// it stays pending for whoever takes the terminating signals.

#include <signal.h>

namespace pyx {

class HeldWriteSignals {
 public:
  HeldWriteSignals();
  ~HeldWriteSignals();  // the thread's mask as it was; errno kept
  HeldWriteSignals(const HeldWriteSignals&) = delete;
  HeldWriteSignals& operator=(const HeldWriteSignals&) = delete;

  // After a write on this thread failed with this errno: takes away the signal it raised.
  void TakeRaised(int writeErrno);

 private:
  sigset_t before_{};
};

}  // namespace pyx
