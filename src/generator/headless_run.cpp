/*
 * Runs the pulse engine to its end without a screen. The calling thread polls the engine's status
 * and empties its edge ring into the summary and, when measuring, the measurement; the wait for a
 * signal is also the loop's pause. Whatever ends the loop, the engine is stopped, the ring emptied
 * once more and the measurement ended before the outcome is returned.
 */
#include "generator/headless_run.h"

#include <cerrno>
#include <ctime>

#include "generator/engine_stop.h"
#include "platform/posix/terminating_signals.h"
#include "platform/services/clock.h"

namespace pyx::generator {
namespace {

// How often the ring is emptied: at 1 µs half periods it holds a tenth of a second, so ten
// milliseconds leave it far from full.
constexpr int64_t kPollNs = 10 * kNanosPerMilli;

void Drain(const HeadlessParts& parts, RunSummary& summary) {
  parts.ring.Drain([&](const EdgeRecord& record) {
    summary.Add(record);
    if (parts.measurement) parts.measurement->AddEdge(record);
  });
  if (parts.measurement) parts.measurement->DrainChanges();
}

// The measurement's end, its figures into the summary.
void EndMeasurement(const HeadlessParts& parts, HeadlessOutcome& outcome) {
  generator::EndMeasurement(parts.measurement, parts.clock, outcome);
  // Read only after the end, which still waits for the last echoes.
  if (parts.measurement) outcome.summary.measurement = parts.measurement->Figures();
}

}  // namespace

StopSignals::StopSignals() : stopping_(TerminatingSignalSet()) {
  pthread_sigmask(SIG_BLOCK, &stopping_, &before_);
}

// The mask belongs to the calling thread, so destruction must happen on the thread that
// constructed the object.
StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

std::optional<int> StopSignals::Wait(int64_t timeoutNs) {
  // Split because tv_nsec must stay below one second: 1,500,000,000 ns becomes 1 s and 500,000,000
  // ns.
  const timespec timeout{static_cast<time_t>(timeoutNs / kNanosPerSecond),
                         static_cast<long>(timeoutNs % kNanosPerSecond)};
  const int signal = sigtimedwait(&stopping_, nullptr, &timeout);
  if (signal < 0) return std::nullopt;  // the time is up (EAGAIN) or another signal (EINTR)
  return signal;
}

HeadlessOutcome RunHeadless(const HeadlessParts& parts) {
  HeadlessOutcome outcome;
  while (!parts.engine.status().finished) {
    Drain(parts, outcome.summary);
    if (parts.measurement && parts.measurement->failed()) break;
    if (std::optional<int> signal = parts.waitForSignal(kPollNs)) {
      outcome.exitStatus = 128 + *signal;
      break;
    }
  }
  const bool ended =
      StopEngine(parts.engine, parts.clock, [&] { Drain(parts, outcome.summary); });
  // Takes the records that came after the stop's last drain.
  Drain(parts, outcome.summary);
  const EngineStatus status = parts.engine.status();
  outcome.summary.TakeEngineAccount(status);
  // The thread may still be inside the engine, so the end time comes from this loop's clock and
  // failure() is not read.
  if (!ended) {
    outcome.timingThreadHeld = true;
    outcome.summary.finalWrite = FinalWrite::Skipped;
    outcome.summary.endNs = parts.clock.NowNs();
    EndMeasurement(parts, outcome);
    return outcome;
  }
  // A failed line outranks a signal: after SIGTERM (15) the status 143 becomes 1.
  if (!parts.engine.failure().empty()) {
    outcome.exitStatus = 1;
    outcome.failure = parts.engine.failure();
  }
  EndMeasurement(parts, outcome);
  return outcome;
}

}  // namespace pyx::generator
