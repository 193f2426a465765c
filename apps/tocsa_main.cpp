// tocsa.com: the pulse generator that pyx hands over to. Reads "file", takes up the line, and
// runs the timing engine on its own thread while this one answers the keys and draws.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "generator/edge_clock.h"
#include "generator/edge_ring.h"
#include "generator/generator.h"
#include "generator/parameter_file_reader.h"
#include "generator/pulse_engine.h"
#include "generator/timing_thread.h"
#include "generator/trace_thread.h"
#include "platform/console.h"
#include "platform/error_code.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/serial/com_bindings.h"
#include "platform/serial/serial_lines.h"
#include "platform/signal_exit.h"
#include "platform/terminal/terminal.h"
#include "pulse/hand_over.h"

namespace {

using namespace pyx;
using namespace pyx::generator;

// 2: it cannot start (the file, the line, the terminal); 1: the line failed while running;
// 3 (kTraceIncompleteStatus): ended by Esc, but the trace lost changes.
constexpr int kCannotStartStatus = 2;
constexpr int kInternalErrorStatus = 70;

void Say(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kGeneratorProgram, line.c_str());
}

std::optional<std::string> TracePath() {
  const char* path = std::getenv("PYX_TRACE");
  if (!path || !*path) return std::nullopt;
  return path;
}

std::array<uint16_t, 4> SlotBaseAddresses(const ComBindings& bindings) {
  std::array<uint16_t, 4> bases{};
  for (size_t slot = 0; slot < bases.size(); ++slot)
    if (bindings.slots[slot].kind != ComSlot::Kind::None) bases[slot] = bindings.slots[slot].baseAddress;
  return bases;
}

int Generate(Terminal& terminal, SerialLines& lines, ModemLine& line,
             const GeneratorParameters& parameters) {
  Console console(terminal);
  LockMemoryIfAllowed();
  EdgeRing ring;
  MonotonicEdgeClock clock;
  LinuxTimingPriority priority;
  PulseEngine engine(line, clock, ring, priority, parameters.t1Us, parameters.t2Us);
  std::thread timing = StartTimingThread([&engine] { engine.Run(); });

  // A trace that cannot be written is given up; the pulse train goes on. It is written by a
  // thread of its own, so that the screen, however slow the terminal, never holds it up.
  std::string traceFailure;
  auto drainTrace = [&lines, &traceFailure] {
    if (!traceFailure.empty()) return;
    try {
      lines.DrainTrace();
    } catch (const ErrorCode& failure) {
      traceFailure = failure.detail();
    }
  };
  GeneratorOutcome outcome;
  {
    TraceThread traceThread(drainTrace);
    try {
      outcome = RunScreenLoop(ScreenLoopParts{console, terminal, clock, engine, ring, {},
                                              parameters.port,
                                              [&lines] { return lines.traceChangesLost(); }});
    } catch (...) {
      engine.Stop();
      timing.join();
      traceThread.Stop();
      terminal.Restore();
      throw;
    }
    timing.join();
  }
  // The engine and the trace's thread have ended: the last changes, the line at -12 V among
  // them, are written here.
  drainTrace();
  terminal.Restore();
  if (!traceFailure.empty()) Say("the trace stopped: " + traceFailure);
  const uint64_t lost = lines.traceChangesLost();
  if (lost > 0 && traceFailure.empty()) {
    Say("the trace " + TracePath().value_or("") + " is incomplete: " + std::to_string(lost) +
        " changes of the line were lost (the trace could not keep up); it ends on the line's "
        "last level");
  }
  if (!outcome.failure.empty()) {
    Say("the line on COM" + std::to_string(parameters.port) + " failed: " + outcome.failure +
        "; check the adapter and its cable, then start " + kGeneratorProgram + " again");
  }
  return ExitStatusWithTrace(outcome.exitStatus, lost);
}

int Run() {
  const ComBindings bindings = BindComSlots(ComBindingSources{});
  GeneratorParameters parameters;
  try {
    parameters = ParseParameters(ReadParameterBytes("."), SlotBaseAddresses(bindings));
  } catch (const UnusableParameters& refusal) {
    Say(refusal.what());
    return kCannotStartStatus;
  }
  // The terminal first: the line is opened only once everything else is there.
  std::optional<Terminal> terminal;
  try {
    terminal.emplace();
  } catch (const TerminalUnavailable& failure) {
    Say(std::string(failure.what()) + "; start it from a terminal");
    return kCannotStartStatus;
  }
  MonotonicClock traceClock;
  std::optional<SerialLines> lines;
  ModemLine* line = nullptr;
  try {
    lines.emplace(bindings, traceClock, TracePath());
  } catch (const ErrorCode& failure) {
    terminal->Restore();
    Say("cannot write the trace: " + failure.detail() + "; check the path in PYX_TRACE");
    return kCannotStartStatus;
  }
  try {
    line = &lines->LineAt(parameters.modemControlAddress);
  } catch (const ErrorCode& failure) {
    terminal->Restore();
    Say("cannot use the line of COM" + std::to_string(parameters.port) + ": " + failure.detail() +
        "; check PYX_COM" + std::to_string(parameters.port) + " and the device");
    return kCannotStartStatus;
  }
  return Generate(*terminal, *lines, *line, parameters);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "%s: takes no arguments (it reads \"%s\"), not \"%s\"\n",
                 kGeneratorProgram, kParameterFileName, argv[1]);
    return kCannotStartStatus;
  }
  try {
    return Run();
  } catch (const SignalExit& signal) {
    return 128 + signal.signalNumber;
  } catch (const std::exception& failure) {
    Say(std::string("internal error: ") + failure.what());
    return kInternalErrorStatus;
  }
}
