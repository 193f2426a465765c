#include "generator/generator_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "generator/edge_ring.h"
#include "generator/engine_stop.h"
#include "generator/headless_run.h"
#include "generator/measurement_run.h"
#include "generator/measuring_thread.h"
#include "generator/pulse_engine.h"
#include "generator/run_summary.h"
#include "generator/screen_loop.h"
#include "generator/trace_thread.h"
#include "platform/pc/console.h"
#include "platform/posix/signal_free_thread.h"
#include "platform/posix/standard_streams.h"
#include "platform/services/error_code.h"
#include "platform/services/escaped_text.h"
#include "pulse_train/generator_program.h"

namespace pyx::generator {

// The engine on its timing thread, which locks the run's memory once the ring is there; stopped
// and joined when it goes, if that has not been done (an exception on the way out).
struct RunningEngine {
  EdgeRing ring;
  PulseEngine engine;
  std::thread timing;

  RunningEngine(const RunPieces& pieces, const GeneratorParameters& parameters,
                const EngineOptions& options)
      : engine(pieces.line, pieces.engineClock, ring, pieces.host, parameters.t1Us,
               parameters.t2Us, options),
        timing(pieces.host.StartThread([this] { engine.Run(); })) {}
  ~RunningEngine() { StopAndJoin(); }
  RunningEngine(const RunningEngine&) = delete;
  RunningEngine& operator=(const RunningEngine&) = delete;
  // A run that has ended by itself (a count, a time, a failing line) is only joined.
  void StopAndJoin() {
    if (!timing.joinable()) return;
    engine.Stop();
    timing.join();
  }
};

RunOutcome::RunOutcome() = default;
RunOutcome::RunOutcome(int status) : exitStatus(status) {}
RunOutcome::RunOutcome(RunOutcome&&) noexcept = default;
RunOutcome& RunOutcome::operator=(RunOutcome&&) noexcept = default;
RunOutcome::~RunOutcome() = default;

std::string LineRefusal(int port, const std::string& detail) {
  return "cannot use the line of COM" + std::to_string(port) + ": " + detail + "; check PYX_COM" +
         std::to_string(port) + " and the device";
}

namespace {

constexpr int kCannotStartStatus = 2;

EngineOptions EngineOptionsOf(const GeneratorOptions& options) {
  EngineOptions engine;
  engine.periodLimit = options.periods;
  engine.runLimitNs = options.runLimitNs;
  engine.line = options.line;
  return engine;
}

// The run's end on the engine's clock, which is the trace's too; without one, now.
std::optional<int64_t> RunEnd(int64_t endNs) {
  return endNs >= 0 ? std::optional<int64_t>(endNs) : std::nullopt;
}

// How the front ended, whichever it was.
struct FrontEnding {
  int exitStatus = 0;  // as the loop's outcome has it
  std::string failure;
  std::string measureRefusal;
  bool timingThreadHeld = false;
  int64_t endNs = -1;  // on the engine's clock; -1: not known
  std::optional<std::string> summary;  // what a run without the screen prints
};

// The terminal given back once, before anything is said; on every way out of the run, an
// exception's among them.
class TerminalReturn {
 public:
  explicit TerminalReturn(RunScreen* screen) : screen_(screen) {}
  ~TerminalReturn() { GiveBack(); }
  TerminalReturn(const TerminalReturn&) = delete;
  TerminalReturn& operator=(const TerminalReturn&) = delete;
  void GiveBack() {
    if (screen_) std::exchange(screen_, nullptr)->giveBack();
  }

 private:
  RunScreen* screen_;
};

// How long a measured run holds the rest level before its first edge: twice the line's report
// interval (an FTDI adapter's latency timer), within these bounds.
constexpr int64_t kShortestSettleNs = 20 * kNanosPerMilli;
constexpr int64_t kLongestSettleNs = 1 * kNanosPerSecond;

class GeneratorRun;

// The UART's internal loop (--loopback) for the run: switched off on every way out of it, a
// failure's unwinding among them, since a port left in loop mode has no outputs.
class Loopback {
 public:
  explicit Loopback(const GeneratorRun& run) : run_(run) {}
  ~Loopback() { Clear(); }
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;
  void SwitchedOn(ModemLine& line) { line_ = &line; }
  void Clear();
  // With the timing thread held in the line's driver, the clearing write may be held too: it
  // is made from a thread of its own and waited for kEngineStopWaitNs at most.
  void ClearWithinABoundedTime();

 private:
  void SayLeftOn(const std::string& why) const;
  const GeneratorRun& run_;
  ModemLine* line_ = nullptr;  // while the loop is on
};

// A trace that cannot be written is given up; the pulse train goes on. It is drained still,
// so that what it could not take is counted as lost.
struct TraceDrain {
  LineTrace& trace;
  std::string failure;
  void operator()() {
    try {
      trace.DrainTrace();
    } catch (const ErrorCode& error) {
      failure = error.detail();
    }
  }
};

class GeneratorRun {
 public:
  GeneratorRun(const RunPieces& pieces, const GeneratorParameters& parameters,
               const GeneratorOptions& options)
      : pieces_(pieces), parameters_(parameters), options_(options) {}

  RunOutcome Run();
  void Say(const std::string& line) const {
    pieces_.streams.writeError(std::string(kGeneratorProgram) + ": " + line + "\n");
  }
  int port() const { return parameters_.port; }

 private:
  // A measured run starts from the wave's rest level (the open of a device raised RTS and
  // DTR), held long enough for the device's answer to come in before the inputs are read: the
  // first pulse's rise is then an edge like every other, and timed.
  void SettleAtRest(const InputWatch& watch);
  RunOutcome Generate(MeasurementRun* measurement, Loopback& loopback, TerminalReturn& terminal);
  FrontEnding RunScreenFront(RunningEngine& running, MeasurementRun* measurement);
  FrontEnding RunHeadlessFront(RunningEngine& running, MeasurementRun* measurement);
  // The text on standard output, or one line on stderr saying why it could not be written.
  bool Print(const std::string& text, const char* what) const;
  // What went wrong on the way, and the exit status: a run that would end with 0 but whose
  // trace lost changes says so.
  int SayHowItEnded(const TraceDrain& trace, const std::string& lineFailure, int exitStatus) const;
  // A driver that cannot wait for changes of the inputs: one line, the line untouched.
  void SayCannotMeasure(const std::string& why) const;

  const RunPieces& pieces_;
  const GeneratorParameters& parameters_;
  const GeneratorOptions& options_;
};

void Loopback::Clear() {
  if (!line_) return;
  ModemLine* on = std::exchange(line_, nullptr);
  try {
    on->SetLoopback(false);
  } catch (const ErrorCode& failure) {
    SayLeftOn(failure.detail());
  }
}

void Loopback::ClearWithinABoundedTime() {
  if (!line_) return;
  ModemLine* on = std::exchange(line_, nullptr);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread clearing = StartSignalFreeThread([on, done] {
    try {
      on->SetLoopback(false);
      done->store(true);
    } catch (...) {
    }
  });
  clearing.detach();
  const auto giveUp =
      std::chrono::steady_clock::now() + std::chrono::nanoseconds(kEngineStopWaitNs);
  while (!done->load() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!done->load()) SayLeftOn("its driver did not answer");
}

void Loopback::SayLeftOn(const std::string& why) const {
  run_.Say("the internal loop of COM" + std::to_string(run_.port()) +
           " could not be switched off (" + why +
           "); its outputs stay held off until the port is opened again");
}

bool GeneratorRun::Print(const std::string& text, const char* what) const {
  const int failure = pieces_.streams.writeOutput(text);
  if (failure)
    Say(std::string("cannot write ") + what + " to standard output: " + std::strerror(failure));
  return failure == 0;
}

int GeneratorRun::SayHowItEnded(const TraceDrain& trace, const std::string& lineFailure,
                                int exitStatus) const {
  const uint64_t lost = pieces_.trace.traceChangesLost();
  if (!trace.failure.empty()) {
    Say("the trace stopped: " + trace.failure + "; the pulse train went on, and " +
        std::to_string(lost) + " changes of the line are not in the trace");
  } else if (lost > 0) {
    Say("the trace " + Escaped(pieces_.tracePath.value_or("")) + " is incomplete: " +
        std::to_string(lost) +
        " changes of the line were lost (the trace could not keep up); it ends on the line's "
        "last level");
  }
  if (!lineFailure.empty()) {
    Say("the line on COM" + std::to_string(port()) + " failed: " + lineFailure +
        "; check the adapter and its cable, then start " + kGeneratorProgram + " again");
  }
  return ExitStatusWithTrace(exitStatus, lost);
}

void GeneratorRun::SayCannotMeasure(const std::string& why) const {
  std::string input = NameOf(options_.measure.value_or(ModemInput::Cts));
  for (char& c : input) c = static_cast<char>(c - 'a' + 'A');
  Say("cannot measure " + input + " on COM" + std::to_string(port()) + ": " + why +
      "; --measure needs a UART, or a USB adapter whose driver reports its inputs");
}

RunOutcome GeneratorRun::Run() {
  Loopback loopback(*this);
  // After the loop: given back before the loop's last word, on an exception's way out too.
  TerminalReturn terminal(pieces_.screen);
  ModemLine& line = pieces_.line;
  auto refuse = [&](const std::string& why) {
    terminal.GiveBack();
    Say(why);
    return RunOutcome(kCannotStartStatus);
  };
  auto cannotUseLine = [&](const ErrorCode& failure) {
    return refuse(LineRefusal(port(), failure.detail()));
  };
  auto cannotMeasure = [&](const std::string& why) {
    terminal.GiveBack();
    SayCannotMeasure(why);
    return RunOutcome(kCannotStartStatus);
  };
  // The watch is asked for first: a driver that cannot give one leaves the line as it is.
  std::unique_ptr<InputWatch> watch;
  if (options_.measure) {
    try {
      watch = line.WatchInputs();
    } catch (const InputsUnwatchable& refusal) {
      return cannotMeasure(refusal.what());
    } catch (const ErrorCode& failure) {
      return cannotUseLine(failure);
    }
  }
  if (options_.loopback) {
    try {
      if (!line.SetLoopback(true)) {
        return refuse("COM" + std::to_string(port()) +
                      " has no internal loop (a USB adapter, or a line without a UART); "
                      "--loopback needs a UART, or leave it out and loop the connector's pins");
      }
      loopback.SwitchedOn(line);
    } catch (const ErrorCode& failure) {
      return cannotUseLine(failure);
    }
  }
  // The measuring thread waits before the engine's first edge; a driver that refuses the wait
  // does so at once, and the run ends before any edge.
  std::optional<MeasuringThread> measuring;
  std::optional<MeasurementRun> measurement;
  if (watch) {
    InputLevels before;
    try {
      SettleAtRest(*watch);
      before = watch->Levels();
    } catch (const ErrorCode& failure) {
      return cannotUseLine(failure);
    }
    measuring.emplace(std::move(watch));
    if (const std::string refusal = measuring->Start(); !refusal.empty())
      return cannotMeasure(refusal);
    measurement.emplace(*measuring, *options_.measure, before, pieces_.clockResolutionNs,
                        options_.line);
  }
  try {
    return Generate(measurement ? &*measurement : nullptr, loopback, terminal);
  } catch (const std::bad_alloc&) {
    // The ring or the timing thread's stack did not fit once the line was open: it is left at
    // -12 V, as every run leaves it.
    try {
      const OutputLevels rest = LevelsOf(options_.line, false);
      line.Set(rest.dtr, rest.rts);
    } catch (...) {
    }
    throw;
  }
}

void GeneratorRun::SettleAtRest(const InputWatch& watch) {
  const OutputLevels rest = LevelsOf(options_.line, false);
  pieces_.line.Set(rest.dtr, rest.rts);
  const int64_t settleNs =
      std::clamp(2 * watch.reportIntervalNs(), kShortestSettleNs, kLongestSettleNs);
  pieces_.loopClock.SleepUntil(pieces_.loopClock.NowNs() + settleNs);
}

RunOutcome GeneratorRun::Generate(MeasurementRun* measurement, Loopback& loopback,
                                  TerminalReturn& terminal) {
  auto running = std::make_unique<RunningEngine>(pieces_, parameters_, EngineOptionsOf(options_));
  TraceDrain trace{pieces_.trace, {}};
  FrontEnding ending;
  {
    // The trace on a thread of its own: neither a slow terminal costs it a change nor a
    // reader that stalls holds up anything but that thread.
    TraceThread traceThread([&trace] { trace(); }, [this] { pieces_.trace.RunEnding(); });
    try {
      ending = pieces_.screen ? RunScreenFront(*running, measurement)
                              : RunHeadlessFront(*running, measurement);
    } catch (...) {
      running->StopAndJoin();
      traceThread.Stop();
      terminal.GiveBack();
      throw;
    }
    if (!ending.timingThreadHeld) running->StopAndJoin();
  }
  // The trace's thread has ended, and the engine unless the driver holds it: the last changes,
  // the line at -12 V among them, are written here.
  trace();
  pieces_.trace.FinishTrace(RunEnd(ending.endNs));
  terminal.GiveBack();
  const bool printed = !ending.summary || Print(*ending.summary + "\n", "the summary");
  if (!ending.measureRefusal.empty()) SayCannotMeasure(ending.measureRefusal);
  RunOutcome outcome(SayHowItEnded(trace, ending.failure, ending.exitStatus));
  // A lost summary says more than a lost trace; a failed line and a signal say more still.
  if (!printed && (outcome.exitStatus == 0 || outcome.exitStatus == kTraceIncompleteStatus))
    outcome.exitStatus = kOutputFailedStatus;
  if (ending.timingThreadHeld) {
    // The engine and the line it is still inside are left to the caller, never freed.
    loopback.ClearWithinABoundedTime();
    Say("the line on COM" + std::to_string(port()) + " did not answer within " +
        std::to_string(kEngineStopWaitNs / kNanosPerMilli) +
        " ms of the stop (its driver holds the last write), so it was not put to -12 V and may "
        "still be at +12 V; check the adapter and its cable");
    outcome.timingThreadHeld = std::move(running);
  }
  return outcome;
}

FrontEnding GeneratorRun::RunScreenFront(RunningEngine& running, MeasurementRun* measurement) {
  RunScreen& screen = *pieces_.screen;
  Console console(screen.display);
  const GeneratorOutcome outcome = RunScreenLoop(
      ScreenLoopParts{console, screen.keys, pieces_.loopClock, running.engine, running.ring, {},
                      port(), [this] { return pieces_.trace.traceChangesLost(); }, measurement});
  return FrontEnding{outcome.exitStatus,
                     outcome.failure,
                     outcome.measureRefusal,
                     outcome.timingThreadHeld,
                     outcome.timingThreadHeld ? -1 : running.engine.status().endNs,
                     std::nullopt};
}

FrontEnding GeneratorRun::RunHeadlessFront(RunningEngine& running, MeasurementRun* measurement) {
  const HeadlessOutcome outcome = RunHeadless(HeadlessParts{
      pieces_.loopClock, running.engine, running.ring, pieces_.waitForSignal, measurement});
  return FrontEnding{outcome.exitStatus,
                     outcome.failure,
                     outcome.measureRefusal,
                     outcome.timingThreadHeld,
                     outcome.summary.endNs,
                     options_.json ? SummaryJson(outcome.summary) : SummaryLine(outcome.summary)};
}

}  // namespace

RunOutcome RunGenerator(const RunPieces& pieces, const GeneratorParameters& parameters,
                        const GeneratorOptions& options) {
  return GeneratorRun(pieces, parameters, options).Run();
}

}  // namespace pyx::generator
