#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "platform/posix/signal_free_thread.h"

namespace pyx {
namespace {

struct SignalCase {
  int signal;
  const char* name;
  bool blocked;  // in the started thread
};

// The terminal's and the terminating signals belong to the main loop's thread; the faults
// stay open so that a fault of the thread's own reaches the crash handler.
const SignalCase kCases[] = {
    {SIGINT, "SIGINT", true},     {SIGTERM, "SIGTERM", true}, {SIGHUP, "SIGHUP", true},
    {SIGQUIT, "SIGQUIT", true},   {SIGWINCH, "SIGWINCH", true}, {SIGTSTP, "SIGTSTP", true},
    {SIGCONT, "SIGCONT", true},   {SIGSEGV, "SIGSEGV", false}, {SIGBUS, "SIGBUS", false},
    {SIGFPE, "SIGFPE", false},    {SIGILL, "SIGILL", false},   {SIGABRT, "SIGABRT", false},
    {SIGTRAP, "SIGTRAP", false},  {SIGSYS, "SIGSYS", false},
};

TEST(SignalFreeThread, TakesNoSignalButItsOwnFaultsAndLeavesTheStartersMaskAsItWas) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sigset_t inThread;
  sigemptyset(&inThread);
  StartSignalFreeThread([&inThread] { pthread_sigmask(SIG_SETMASK, nullptr, &inThread); }).join();
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);

  for (const SignalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sigismember(&inThread, c.signal) == 1, c.blocked);
    EXPECT_EQ(sigismember(&after, c.signal), sigismember(&before, c.signal));
  }
}

}  // namespace
}  // namespace pyx
