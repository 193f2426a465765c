#pragma once
// tocsa.com without its screen, for scripts: no terminal and no keys; the engine runs until
// its limit or a terminating signal, and the run's summary is the result.

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "generator/edge_clock.h"
#include "generator/edge_ring.h"
#include "generator/measurement_run.h"
#include "generator/pulse_engine.h"
#include "generator/run_summary.h"

namespace pyx::generator {

// The signals that stop a run as Esc stops the screen's: every one whose default action would
// end the process (TerminatingSignals: SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE sent
// by kill, ...). They are blocked from construction on, before any thread starts, so that
// every thread started later has them blocked too and only Wait takes them.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // The signal that came within timeoutNs, or nullopt.
  std::optional<int> Wait(int64_t timeoutNs);

 private:
  sigset_t stopping_{};
  sigset_t before_{};
};

// The trace is not among them: a thread of its own writes it, so that a reader that stalls
// holds up nothing but that thread.
struct HeadlessParts {
  EdgeClock& clock;
  PulseEngine& engine;
  EdgeRing& ring;
  // Waits up to the given nanoseconds for a stopping signal.
  std::function<std::optional<int>(int64_t timeoutNs)> waitForSignal;
  // --measure: fed with the edges and the input's changes; none without it.
  MeasurementRun* measurement = nullptr;
};

struct HeadlessOutcome {
  int exitStatus = 0;   // 0 at the limit, 128 + the signal, 1 when the line failed
  std::string failure;  // what the line said when it failed
  // The driver refused to wait for the inputs after all (exit status 2): in words.
  std::string measureRefusal;
  RunSummary summary;
  // The line's driver still held the timing thread when the stop gave up waiting for it: the
  // final write was skipped (summary.finalWrite), and the thread must be left behind.
  bool timingThreadHeld = false;
};

// Runs until the engine ends by itself (its limit, or a failing line) or a signal stops it, or
// the measuring thread ends by itself (the driver refused its wait, or the device failed); a
// stop waits for the engine a bounded time (engine_stop.h), and then for the last echoes and
// the measuring thread (measurement_run.h).
HeadlessOutcome RunHeadless(const HeadlessParts& parts);

}  // namespace pyx::generator
