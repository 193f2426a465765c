#pragma once
// A terminating signal (any whose default action would end the process: SIGINT, SIGTERM,
// SIGHUP, SIGUSR1, ...) seen by a wait. It unwinds the whole program, past the error handler,
// so that main gives the terminal back and exits 128 + signal.

namespace pyx {

struct SignalExit {
  int signalNumber = 0;
};

}  // namespace pyx
