// tocsa.com: the pulse generator that pyx hands over to. Reads "file", takes up the line, and
// runs the timing engine on its own thread while this one answers the keys and draws. With
// options it takes the train from the command line, can stop by itself, and can run without
// the screen for scripts.

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <unistd.h>

#include "generator/edge_clock.h"
#include "generator/edge_ring.h"
#include "generator/engine_stop.h"
#include "generator/screen_loop.h"
#include "generator/generator_options.h"
#include "generator/headless_run.h"
#include "generator/measurement_run.h"
#include "generator/measuring_thread.h"
#include "generator/parameter_file_reader.h"
#include "generator/pulse_engine.h"
#include "generator/timing_host.h"
#include "generator/trace_thread.h"
#include "handover/generator_program.h"
#include "platform/linux/generator_platform.h"
#include "platform/pc/console.h"
#include "platform/services/error_code.h"
#include "platform/services/escaped_text.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/signal_free_thread.h"
#include "platform/posix/standard_streams.h"
#include "platform/posix/timing_capabilities.h"
#include "platform/services/signal_exit.h"

namespace {

using namespace pyx;
using namespace pyx::generator;

// 2: it cannot start (the file, the line, the terminal); 1: the line failed while running;
// 3 (kTraceIncompleteStatus): ended by Esc, but the trace lost changes; 4
// (kOutputFailedStatus): its output (the summary, --help, --version) could not be written.
constexpr int kCannotStartStatus = 2;
constexpr int kInternalErrorStatus = 70;

void Say(const std::string& line) {
  WriteStandardError(std::string(kGeneratorProgram) + ": " + line + "\n");
}

// The text on standard output, or one line on stderr saying why it could not be written.
bool Print(const std::string& text, const char* what) {
  const int failure = WriteStandardOutput(text);
  if (failure)
    Say(std::string("cannot write ") + what + " to standard output: " + std::strerror(failure));
  return failure == 0;
}

std::array<uint16_t, 4> SlotBaseAddresses(const ComBindings& bindings) {
  std::array<uint16_t, 4> bases{};
  for (size_t slot = 0; slot < bases.size(); ++slot)
    if (bindings.slots[slot].kind != ComSlot::Kind::None) bases[slot] = bindings.slots[slot].baseAddress;
  return bases;
}

EngineOptions EngineOptionsOf(const GeneratorOptions& options) {
  EngineOptions engine;
  engine.periodLimit = options.periods;
  engine.runLimitNs = options.runLimitNs;
  engine.line = options.line;
  return engine;
}

// A trace that cannot be written is given up; the pulse train goes on. It is drained still,
// so that what it could not take is counted as lost.
struct TraceDrain {
  SerialLines& lines;
  std::string failure;
  void operator()() {
    try {
      lines.DrainTrace();
    } catch (const ErrorCode& error) {
      failure = error.detail();
    }
  }
};

void SayLineFailed(int port, const std::string& failure) {
  Say("the line on COM" + std::to_string(port) + " failed: " + failure +
      "; check the adapter and its cable, then start " + kGeneratorProgram + " again");
}

// What went wrong on the way, on stderr, and the exit status: a run that would end with 0 but
// whose trace lost changes says so.
int SayHowItEnded(GeneratorPlatform& platform, SerialLines& lines, const TraceDrain& trace,
                  int port, const std::string& lineFailure, int exitStatus) {
  const uint64_t lost = lines.traceChangesLost();
  if (!trace.failure.empty()) {
    Say("the trace stopped: " + trace.failure + "; the pulse train went on, and " +
        std::to_string(lost) + " changes of the line are not in the trace");
  } else if (lost > 0) {
    Say("the trace " + Escaped(platform.tracePath().value_or("")) + " is incomplete: " +
        std::to_string(lost) +
        " changes of the line were lost (the trace could not keep up); it ends on the line's "
        "last level");
  }
  if (!lineFailure.empty()) SayLineFailed(port, lineFailure);
  return ExitStatusWithTrace(exitStatus, lost);
}

// The UART's internal loop (--loopback) for the run: switched off on every way out of it, a
// failure's unwinding among them, since a port left in loop mode has no outputs.
struct Loopback {
  ModemLine* line = nullptr;  // while the loop is on
  int port = 0;
  Loopback() = default;
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;
  ~Loopback() { Clear(); }
  void Clear() {
    if (!line) return;
    ModemLine* on = std::exchange(line, nullptr);
    try {
      on->SetLoopback(false);
    } catch (const ErrorCode& failure) {
      SayLoopLeftOn(failure.detail());
    }
  }
  // With the timing thread held in the line's driver, the clearing write may be held too: it
  // is made from a thread of its own and waited for kEngineStopWaitNs at most.
  void ClearWithinABoundedTime() {
    if (!line) return;
    ModemLine* on = std::exchange(line, nullptr);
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
    if (!done->load()) SayLoopLeftOn("its driver did not answer");
  }
  void SayLoopLeftOn(const std::string& why) const {
    Say("the internal loop of COM" + std::to_string(port) + " could not be switched off (" + why +
        "); its outputs stay held off until the port is opened again");
  }
};

// A driver that cannot wait for changes of the inputs: one line, the line untouched.
void SayCannotMeasure(const GeneratorOptions& options, int port, const std::string& why) {
  std::string input = NameOf(options.measure.value_or(ModemInput::Cts));
  for (char& c : input) c = static_cast<char>(c - 'a' + 'A');
  Say("cannot measure " + input + " on COM" + std::to_string(port) + ": " + why +
      "; --measure needs a UART, or a USB adapter whose driver reports its inputs");
}

// The line's driver still holds the timing thread after the stop gave up on it (a TIOCMSET that
// does not return): joining it would wait for the driver, and unwinding would free the engine
// and the line it is still inside. The run's output is all out by now; the kernel ends the
// thread with the process (once the driver lets it go).
[[noreturn]] void ExitLeavingTheTimingThread(int port, int exitStatus, Loopback& loopback) {
  loopback.ClearWithinABoundedTime();
  Say("the line on COM" + std::to_string(port) + " did not answer within " +
      std::to_string(kEngineStopWaitNs / kNanosPerMilli) +
      " ms of the stop (its driver holds the last write), so it was not put to -12 V and may "
      "still be at +12 V; check the adapter and its cable");
  std::fflush(nullptr);
  _exit(exitStatus);
}

// The run's end on the engine's clock, which is the trace's too; without one, now.
std::optional<int64_t> RunEnd(int64_t endNs) {
  return endNs >= 0 ? std::optional<int64_t>(endNs) : std::nullopt;
}

// The engine on its timing thread, which locks the run's memory once the ring is there; stopped
// and joined when it goes, if that has not been done (an exception on the way out).
struct RunningEngine {
  EdgeRing ring;
  MonotonicEdgeClock clock;
  LinuxTimingHost host;
  PulseEngine engine;
  std::thread timing;

  RunningEngine(ModemLine& line, const GeneratorParameters& parameters,
                const GeneratorOptions& options)
      : engine(line, clock, ring, host, parameters.t1Us, parameters.t2Us,
               EngineOptionsOf(options)),
        timing(StartTimingThread([this] { engine.Run(); })) {}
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

// Without the screen: the summary on standard output, whatever ended the run.
int GenerateHeadless(GeneratorPlatform& platform, SerialLines& lines, ModemLine& line,
                     const GeneratorParameters& parameters, const GeneratorOptions& options,
                     StopSignals& signals, MeasurementRun* measurement, Loopback& loopback) {
  RunningEngine running(line, parameters, options);
  TraceDrain trace{lines, {}};
  HeadlessOutcome outcome;
  {
    // The trace on a thread of its own, as with the screen: a reader that stalls holds up that
    // thread, never the run's end.
    TraceThread traceThread([&trace] { trace(); }, [&lines] { lines.RunEnding(); });
    outcome = RunHeadless(HeadlessParts{running.clock, running.engine, running.ring,
                                        [&signals](int64_t ns) { return signals.Wait(ns); },
                                        measurement});
    if (!outcome.timingThreadHeld) running.StopAndJoin();
  }
  trace();  // the last changes, the line at -12 V among them
  lines.FinishTrace(RunEnd(outcome.summary.endNs));
  const std::string summary =
      options.json ? SummaryJson(outcome.summary) : SummaryLine(outcome.summary);
  const bool printed = Print(summary + "\n", "the summary");
  if (!outcome.measureRefusal.empty())
    SayCannotMeasure(options, parameters.port, outcome.measureRefusal);
  int status = SayHowItEnded(platform, lines, trace, parameters.port, outcome.failure,
                             outcome.exitStatus);
  // A lost summary says more than a lost trace; a failed line and a signal say more still.
  if (!printed && (status == 0 || status == kTraceIncompleteStatus)) status = kOutputFailedStatus;
  if (outcome.timingThreadHeld) ExitLeavingTheTimingThread(parameters.port, status, loopback);
  return status;
}

int Generate(GeneratorPlatform& platform, Terminal& terminal, SerialLines& lines, ModemLine& line,
             const GeneratorParameters& parameters, const GeneratorOptions& options,
             MeasurementRun* measurement, Loopback& loopback) {
  Console console(terminal);
  RunningEngine running(line, parameters, options);

  // A trace that cannot be written is given up; the pulse train goes on. It is written by a
  // thread of its own, so that the screen, however slow the terminal, never holds it up.
  TraceDrain trace{lines, {}};
  auto drainTrace = [&trace] { trace(); };
  GeneratorOutcome outcome;
  {
    TraceThread traceThread(drainTrace, [&lines] { lines.RunEnding(); });
    try {
      outcome = RunScreenLoop(ScreenLoopParts{console, terminal, running.clock, running.engine,
                                              running.ring, {}, parameters.port,
                                              [&lines] { return lines.traceChangesLost(); },
                                              measurement});
    } catch (...) {
      running.StopAndJoin();
      traceThread.Stop();
      terminal.Restore();
      throw;
    }
    if (!outcome.timingThreadHeld) running.StopAndJoin();
  }
  // The trace's thread has ended, and the engine unless the driver holds it: the last changes,
  // the line at -12 V among them, are written here.
  drainTrace();
  lines.FinishTrace(RunEnd(outcome.timingThreadHeld ? -1 : running.engine.status().endNs));
  terminal.Restore();
  if (!outcome.measureRefusal.empty())
    SayCannotMeasure(options, parameters.port, outcome.measureRefusal);
  const int status = SayHowItEnded(platform, lines, trace, parameters.port, outcome.failure,
                                   outcome.exitStatus);
  if (outcome.timingThreadHeld) ExitLeavingTheTimingThread(parameters.port, status, loopback);
  return status;
}

int Run(const GeneratorOptions& options) {
  GeneratorPlatform platform;
  const ComBindings& bindings = platform.bindings();
  GeneratorParameters parameters;
  try {
    parameters = options.describesTrain()
                     ? TrainFromOptions(options, SlotBaseAddresses(bindings))
                     : ParseParameters(ReadParameterBytes(".", platform.environment()),
                                       SlotBaseAddresses(bindings));
  } catch (const UnusableParameters& refusal) {
    Say(refusal.what());
    return kCannotStartStatus;
  }
  // Without options it is the program pyx hands over to and needs its terminal; a script's
  // run goes without the screen when its output is no terminal.
  const bool screen = !options.noScreen && (!options.any || isatty(STDOUT_FILENO) == 1);
  // Blocked before any thread starts, so that only the headless loop takes them.
  std::optional<StopSignals> signals;
  if (!screen) signals.emplace();
  // The terminal first: the line is opened only once everything else is there.
  Terminal* terminal = nullptr;
  if (screen) {
    try {
      terminal = &platform.OpenTerminal();
    } catch (const TerminalUnavailable& failure) {
      Say(std::string(failure.what()) + "; start it from a terminal, or give --no-screen");
      return kCannotStartStatus;
    }
  }
  SerialLines* lines = nullptr;
  ModemLine* line = nullptr;
  try {
    std::array<bool, 4> watched{};
    if (options.measure) watched[static_cast<size_t>(parameters.port - 1)] = true;
    lines = &platform.OpenLines(watched);
  } catch (const ErrorCode& failure) {
    platform.RestoreTerminal();
    Say("cannot write the trace: " + failure.detail() + "; check the path in PYX_TRACE");
    return kCannotStartStatus;
  }
  try {
    line = &lines->LineAt(parameters.modemControlAddress);
  } catch (const ErrorCode& failure) {
    platform.RestoreTerminal();
    Say("cannot use the line of COM" + std::to_string(parameters.port) + ": " + failure.detail() +
        "; check PYX_COM" + std::to_string(parameters.port) + " and the device");
    return kCannotStartStatus;
  }
  auto cannotUseLine = [&](const ErrorCode& failure) {
    platform.RestoreTerminal();
    Say("cannot use the line of COM" + std::to_string(parameters.port) + ": " + failure.detail() +
        "; check PYX_COM" + std::to_string(parameters.port) + " and the device");
    return kCannotStartStatus;
  };
  // The watch is asked for first: a driver that cannot give one leaves the line as it is.
  std::unique_ptr<InputWatch> watch;
  if (options.measure) {
    try {
      watch = line->WatchInputs();
    } catch (const InputsUnwatchable& refusal) {
      platform.RestoreTerminal();
      SayCannotMeasure(options, parameters.port, refusal.what());
      return kCannotStartStatus;
    } catch (const ErrorCode& failure) {
      return cannotUseLine(failure);
    }
  }
  Loopback loopback;
  loopback.port = parameters.port;
  if (options.loopback) {
    try {
      if (!line->SetLoopback(true)) {
        platform.RestoreTerminal();
        Say("COM" + std::to_string(parameters.port) +
            " has no internal loop (a USB adapter, or a line without a UART); --loopback needs "
            "a UART, or leave it out and loop the connector's pins");
        return kCannotStartStatus;
      }
      loopback.line = line;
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
      before = watch->Levels();
    } catch (const ErrorCode& failure) {
      return cannotUseLine(failure);
    }
    measuring.emplace(std::move(watch));
    if (const std::string refusal = measuring->Start(); !refusal.empty()) {
      platform.RestoreTerminal();
      SayCannotMeasure(options, parameters.port, refusal);
      return kCannotStartStatus;
    }
    measurement.emplace(*measuring, *options.measure, before, MonotonicResolutionNs(),
                        options.line);
  }
  MeasurementRun* measured = measurement ? &*measurement : nullptr;
  try {
    if (!screen)
      return GenerateHeadless(platform, *lines, *line, parameters, options, *signals, measured,
                              loopback);
    return Generate(platform, *terminal, *lines, *line, parameters, options, measured, loopback);
  } catch (const std::bad_alloc&) {
    // The ring or the timing thread's stack did not fit once the line was open: it is left at
    // -12 V, as every run leaves it.
    try {
      const OutputLevels rest = LevelsOf(options.line, false);
      line->Set(rest.dtr, rest.rts);
    } catch (...) {
    }
    throw;
  }
}

// Too little memory is the user's to mend, not a fault of the program's.
std::string OutOfMemoryAdvice(const std::bad_alloc& failure) {
  const bool thread = dynamic_cast<const ThreadUnavailable*>(&failure) != nullptr;
  return std::string("out of memory") + (thread ? std::string(": ") + failure.what() : "") +
         "; close other programs or raise the limit on its memory (ulimit -v), then start " +
         kGeneratorProgram + " again";
}

}  // namespace

int main(int argc, char** argv) {
  TakeClosedStandardDescriptors();
  NarrowToTimingCapabilities();
  const ParsedOptions parsed = ParseGeneratorOptions(argc, argv);
  if (!parsed.refusal.empty()) {
    Say(parsed.refusal);
    return kCannotStartStatus;
  }
  if (parsed.options.help) return Print(GeneratorHelp(), "the help") ? 0 : kOutputFailedStatus;
  if (parsed.options.version) {
    return Print(std::string(kGeneratorProgram) + " " + PYX_VERSION + "\n", "the version")
               ? 0
               : kOutputFailedStatus;
  }
  try {
    return Run(parsed.options);
  } catch (const SignalExit& signal) {
    return 128 + signal.signalNumber;
  } catch (const BadComBinding& refusal) {
    Say(refusal.what());
    return kCannotStartStatus;
  } catch (const std::bad_alloc& failure) {
    Say(OutOfMemoryAdvice(failure));
    return kCannotStartStatus;
  } catch (const std::exception& failure) {
    Say(std::string("internal error: ") + failure.what());
    return kInternalErrorStatus;
  }
}
