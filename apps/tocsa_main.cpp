// tocsa.com: the pulse generator that pyx hands over to. Builds the real platform, takes up
// the parameters, the terminal and the line, and runs the generator. With options it takes the
// train from the command line, can stop by itself, and can run without the screen for scripts.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "generator/edge_clock.h"
#include "generator/generator_options.h"
#include "generator/generator_run.h"
#include "generator/headless_run.h"
#include "generator/parameter_file_reader.h"
#include "generator/timing_host.h"
#include "platform/linux/generator_platform.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/signal_free_thread.h"
#include "platform/posix/standard_streams.h"
#include "platform/posix/timing_capabilities.h"
#include "platform/services/error_code.h"
#include "platform/services/signal_exit.h"
#include "pulse_train/generator_program.h"

namespace {

using namespace pyx;
using namespace pyx::generator;

// 2: it cannot start (the file, the line, the terminal); 70: a fault of the program's. The
// run's own statuses are RunOutcome's.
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

int RunOnThisMachine(const GeneratorOptions& options) {
  GeneratorPlatform platform;
  GeneratorParameters parameters;
  try {
    const std::array<uint16_t, 4> bases = SlotBaseAddresses(platform.bindings());
    parameters = options.describesTrain()
                     ? TrainFromOptions(options, bases)
                     : ParseParameters(ReadParameterBytes(".", platform.environment()), bases);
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
  auto refuse = [&](const std::string& why) {
    platform.RestoreTerminal();
    Say(why);
    return kCannotStartStatus;
  };
  SerialLines* lines = nullptr;
  ModemLine* line = nullptr;
  try {
    std::array<bool, 4> watched{};
    if (options.measure) watched[static_cast<size_t>(parameters.port - 1)] = true;
    lines = &platform.OpenLines(watched);
  } catch (const ErrorCode& failure) {
    return refuse("cannot write the trace: " + failure.detail() + "; check the path in PYX_TRACE");
  }
  try {
    line = &lines->LineAt(parameters.modemControlAddress);
  } catch (const ErrorCode& failure) {
    return refuse(LineRefusal(parameters.port, failure.detail()));
  }
  MonotonicEdgeClock clock;
  LinuxTimingHost host;
  std::optional<RunScreen> shown;
  if (terminal) shown.emplace(RunScreen{*terminal, *terminal, [terminal] { terminal->Restore(); }});
  const RunPieces pieces{
      .line = *line,
      .trace = *lines,
      .tracePath = platform.tracePath(),
      .engineClock = clock,
      .loopClock = clock,
      .host = host,
      .screen = shown ? &*shown : nullptr,
      .waitForSignal = [&signals](int64_t ns) { return signals->Wait(ns); },
      .streams = {WriteStandardOutput, WriteStandardError},
      .clockResolutionNs = MonotonicResolutionNs(),
  };
  RunOutcome outcome = RunGenerator(pieces, parameters, options);
  if (outcome.timingThreadHeld) {
    // The line's driver still holds the timing thread: joining it would wait for the driver,
    // and unwinding would free the engine and the line it is still inside. The run's output is
    // all out by now; the kernel ends the thread with the process (once the driver lets it go).
    std::fflush(nullptr);
    _exit(outcome.exitStatus);
  }
  return outcome.exitStatus;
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
    return RunOnThisMachine(parsed.options);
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
