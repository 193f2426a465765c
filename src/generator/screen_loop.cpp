/*
 * Runs the screen side of a pulse run: each pass drains the edge records, redraws when due,
 * answers the waiting keys and sleeps. However the loop ends, control goes on to stop the engine,
 * and only then are the failure and the exit status settled.
 */
#include "generator/screen_loop.h"

#include "generator/edge_statistics.h"
#include "generator/engine_stop.h"
#include "generator/status_block.h"
#include "platform/services/keys.h"
#include "platform/services/signal_exit.h"

namespace pyx::generator {
namespace {

void Drain(const ScreenLoopParts& parts, RecentEdges& recent) {
  parts.ring.Drain([&](const EdgeRecord& record) {
    recent.Add(record);
    if (parts.measurement) parts.measurement->AddEdge(record);
  });
  if (parts.measurement) parts.measurement->DrainChanges();
  if (parts.drainTrace) parts.drainTrace();
}

}  // namespace

// Esc is recognised by its character and the function keys by their scan codes, so the two kinds
// of key must be told apart first.
bool AnswerKey(const PcKey& key, PulseEngine& engine) {
  if (!key.extended()) return key.character == key::Esc;
  switch (key.scanCode) {
    case key::F1: engine.TogglePause(); break;
    case key::F2: engine.Reverse(); break;
    case key::F3: engine.LengthenT1(); break;
    case key::F4: engine.LengthenT2(); break;
    default: break;
  }
  return false;
}

int ExitStatusWithTrace(int runStatus, uint64_t traceChangesLost) {
  return runStatus == 0 && traceChangesLost > 0 ? kTraceIncompleteStatus : runStatus;
}

GeneratorOutcome RunScreenLoop(const ScreenLoopParts& parts) {
  GeneratorOutcome outcome;
  RecentEdges recent;
  int64_t nextDrawNs = 0;
  bool ending = false;
  while (!ending) {
    Drain(parts, recent);
    const int64_t nowNs = parts.clock.NowNs();
    const EngineStatus status = parts.engine.status();
    if (status.finished) break;  // only a failing line ends it unasked
    if (parts.measurement && parts.measurement->failed()) break;
    if (nowNs >= nextDrawNs) {
      recent.Trim(nowNs);
      const uint64_t lost = parts.traceChangesLost ? parts.traceChangesLost() : 0;
      GeneratorView view{parts.port, status, recent.errors(), recent.lateEdges(), lost};
      if (parts.measurement) view.measurement = parts.measurement->Figures();
      DrawTocsaScreen(parts.console, view);
      parts.console.Flush();
      nextDrawNs = nowNs + kRedrawIntervalNs;
    }
    // Caught inside the loop so that a signal still leads to the engine's stop below; SIGINT,
    // number 2, gives status 130.
    try {
      while (std::optional<PcKey> key = parts.keys.Read(false)) {
        if (AnswerKey(*key, parts.engine)) {
          ending = true;
          break;
        }
      }
    } catch (const SignalExit& signal) {
      outcome.exitStatus = 128 + signal.signalNumber;
      ending = true;
    }
    // Counted from the start of the pass, so time spent drawing shortens the sleep and does not
    // delay the next key poll.
    if (!ending) parts.clock.SleepUntil(nowNs + kKeyPollNs);
  }
  if (!StopEngine(parts.engine, parts.clock, [&] { Drain(parts, recent); })) {
    outcome.timingThreadHeld = true;
    if (outcome.exitStatus == 0) outcome.exitStatus = 1;  // Esc, but the line is not at -12 V
    EndMeasurement(parts.measurement, parts.clock, outcome);
    return outcome;
  }
  // Takes in what the last edges left behind before the measurement is ended. The failure text is
  // read only from here on, as the timing thread may still write it until it has stopped.
  Drain(parts, recent);
  if (!parts.engine.failure().empty()) {
    outcome.exitStatus = 1;
    outcome.failure = parts.engine.failure();
  }
  EndMeasurement(parts.measurement, parts.clock, outcome);
  return outcome;
}

}  // namespace pyx::generator
