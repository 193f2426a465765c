// How a run without the screen ends: every terminating signal is one the run takes and ends
// on (none ends the process by itself).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


#include "generator/headless_run.h"

namespace pyx::generator {
namespace {

TEST(RunEnding, EveryTerminatingSignalIsTakenByTheRunsWait) {
  const int signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
                         SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,   SIGVTALRM, SIGPROF, SIGIO,
                         SIGPWR,  SIGRTMIN,  SIGRTMIN + 1, SIGRTMAX};
  // In a child: a signal the wait does not take ends it.
  const pid_t child = fork();
  if (child == 0) {
    StopSignals stopping;
    for (int signalNumber : signals) {
      raise(signalNumber);
      if (stopping.Wait(kNanosPerSecond) != signalNumber) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pyx::generator
