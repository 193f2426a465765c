// How a run without the screen ends: every terminating signal is one the run takes and ends
// on (none ends the process by itself), and the trace's thread is cut short at the end so that
// a reader that stalls cannot hold the end up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "generator/headless_run.h"
#include "generator/trace_thread.h"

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

TEST(RunEnding, StoppingTheTracesThreadCutsAWaitingDrainShort) {
  std::mutex mutex;
  std::condition_variable wake;
  bool cut = false;
  bool drainStarted = false;
  bool everyWaitCut = true;
  TraceThread thread(
      [&] {
        // A drain that waits for its reader until it is cut short; the ten seconds are a guard.
        std::unique_lock lock(mutex);
        drainStarted = true;
        wake.notify_all();
        everyWaitCut = wake.wait_for(lock, std::chrono::seconds(10), [&] { return cut; }) &&
                       everyWaitCut;
      },
      [&] {
        std::lock_guard lock(mutex);
        cut = true;
        wake.notify_all();
      });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(10), [&] { return drainStarted; }));
  }
  thread.Stop();
  std::lock_guard lock(mutex);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(everyWaitCut) << "a drain waited out its guard";
}

}  // namespace
}  // namespace pyx::generator
