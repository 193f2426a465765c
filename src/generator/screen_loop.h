#pragma once
// tocsa.com's screen thread: the keys of the legend, the screen with its live status block, and
// the trace, while the engine makes the pulse train on its own thread.

#include <functional>
#include <string>

#include "generator/edge_clock.h"
#include "generator/edge_ring.h"
#include "generator/measurement_run.h"
#include "generator/pulse_engine.h"
#include "platform/pc/console.h"
#include "platform/services/key_input.h"

namespace pyx::generator {

// The status block is drawn at most this often, so the terminal never competes with the edges.
inline constexpr int64_t kRedrawIntervalNs = 100 * kNanosPerMilli;
inline constexpr int64_t kKeyPollNs = 10 * kNanosPerMilli;

// F1 pause or resume, F2 reverse, F3 and F4 one microsecond more for t1 and t2. True for Esc.
bool AnswerKey(const PcKey& key, PulseEngine& engine);

struct ScreenLoopParts {
  Console& console;
  KeyInput& keys;
  EdgeClock& clock;
  PulseEngine& engine;
  EdgeRing& ring;
  // Writes the line's changes buffered since the last call to the trace (PYX_TRACE), when no
  // thread of its own does; called often enough that no buffer fills. May be empty.
  std::function<void()> drainTrace;
  int port;
  // How many of the line's changes the trace has lost so far, for the status block. May be
  // empty.
  std::function<uint64_t()> traceChangesLost = {};
  // --measure: fed with the edges and the input's changes, shown in the status block; none
  // without it.
  MeasurementRun* measurement = nullptr;
};

struct GeneratorOutcome {
  // 0 after Esc, 128 + the signal, 1 when the line failed or did not answer the stop
  int exitStatus = 0;
  std::string failure;  // what the line said when it failed
  // The driver refused to wait for the inputs after all (exit status 2): in words.
  std::string measureRefusal;
  // The line's driver still held the timing thread when the stop gave up waiting for it: the
  // final write was skipped, and the thread must be left behind.
  bool timingThreadHeld = false;
};

// The exit status of a run that would have ended with 0 but whose trace lost changes.
inline constexpr int kTraceIncompleteStatus = 3;
// The run's exit status, told that the trace lost this many changes: 0 becomes 3; a signal's
// 128 + n and the failed line's 1 say more and stay.
int ExitStatusWithTrace(int runStatus, uint64_t traceChangesLost);

// Runs until Esc, a terminating signal (SIGINT, SIGTERM, SIGUSR1, ... act as Esc), the engine's
// end on a failing line or the measuring thread's on a failing watch; then stops the engine and waits, a bounded time (engine_stop.h), until
// the line is at -12 V, writing the last changes to the trace.
GeneratorOutcome RunScreenLoop(const ScreenLoopParts& parts);

}  // namespace pyx::generator
