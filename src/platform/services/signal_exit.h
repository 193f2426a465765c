#pragma once
// A terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) seen by a wait. It unwinds the whole
// program, past the error handler, so that main gives the terminal back and exits 128 + signal.

namespace pyx {

struct SignalExit {
  int signalNumber = 0;
};

}  // namespace pyx
