#pragma once
// The real platform services of tocsa.com on Linux: the COM bindings, the terminal when the run
// has a screen, the clock, and the serial lines with their trace. The services are taken up one
// at a time, in the order the generator needs them, so that each failure can be told apart:
// the terminal first, the lines (which raise DTR and RTS when opened) last.

#include <optional>
#include <string>

#include "platform/posix/environment.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/serial/com_bindings.h"
#include "platform/serial/serial_lines.h"
#include "platform/terminal/terminal.h"

namespace pyx {

class GeneratorPlatform {
 public:
  // Binds the COM slots afresh, as pyx left them in the environment.
  GeneratorPlatform();
  GeneratorPlatform(const GeneratorPlatform&) = delete;
  GeneratorPlatform& operator=(const GeneratorPlatform&) = delete;

  const ComBindings& bindings() const { return bindings_; }
  // Takes the terminal over; raises TerminalUnavailable when there is none to take.
  Terminal& OpenTerminal();
  // Makes the serial lines and the trace (PYX_TRACE); raises the trace file's ErrorCode.
  // watchedInputs: the slots, COM1 first, whose inputs the run measures (--measure), which
  // the trace then carries too.
  SerialLines& OpenLines(std::array<bool, 4> watchedInputs = {});
  // Gives the terminal back, when it was taken.
  void RestoreTerminal();
  Clock& clock() { return clock_; }
  // The variables pyx left for the generator (the descriptors it handed over among them).
  const Environment& environment() const { return environment_; }
  // Where the trace goes, as PYX_TRACE says.
  std::optional<std::string> tracePath() const { return TracePath(environment_); }

 private:
  Environment environment_;  // every variable the generator reads goes through it
  ComBindings bindings_;
  MonotonicClock clock_;
  std::optional<Terminal> terminal_;
  std::optional<SerialLines> lines_;  // after the terminal: the trace is completed before it goes
};

}  // namespace pyx
