#include "platform/posix/signal_free_thread.h"

#include <signal.h>

#include <system_error>

namespace pyx {

std::thread StartSignalFreeThread(std::function<void()> body) {
  // A new thread inherits the signal mask in force when it is created.
  sigset_t blocked;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    sigdelset(&blocked, fault);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  struct RestoreMask {
    sigset_t& mask;
    ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& failure) {
    // pthread_create's EAGAIN: the stack could not be mapped, or the thread limit was reached.
    if (failure.code() == std::errc::resource_unavailable_try_again) throw ThreadUnavailable();
    throw;
  }
}

}  // namespace pyx
