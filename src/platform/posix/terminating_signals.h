#pragma once
// The signals whose default action ends the process, the program's own faults left out (those
// are the crash handler's): SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
// SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR and the real-time
// signals. Both programs end on each of them as on SIGTERM: the line at -12 V, the terminal
// given back, exit status 128 + the signal. (SIGKILL cannot be answered.)

#include <signal.h>

#include <vector>

namespace pyx {

std::vector<int> TerminatingSignals();
sigset_t TerminatingSignalSet();
bool IsTerminatingSignal(int signalNumber);

}  // namespace pyx
