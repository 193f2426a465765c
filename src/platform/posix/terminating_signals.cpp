/*
 * One list feeds both the signal set and the membership test, so a signal added to it reaches
 * both.
 */
#include "platform/posix/terminating_signals.h"

#include <algorithm>

namespace pyx {

// SIGRTMIN is read at run time in glibc, so the list cannot be a compile-time constant.
std::vector<int> TerminatingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT,   SIGUSR1, SIGUSR2,
                              SIGPIPE, SIGALRM,   SIGTERM,   SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF,   SIGIO,   SIGPWR};
  // The C library keeps the real-time signals below SIGRTMIN for its own threads.
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) signals.push_back(realTime);
  return signals;
}

sigset_t TerminatingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : TerminatingSignals()) sigaddset(&set, signalNumber);
  return set;
}

// Builds the list anew, which allocates memory and so is not async-signal-safe.
bool IsTerminatingSignal(int signalNumber) {
  const std::vector<int> signals = TerminatingSignals();
  return std::find(signals.begin(), signals.end(), signalNumber) != signals.end();
}

}  // namespace pyx
