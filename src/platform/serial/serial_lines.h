#pragma once
// The serial-line layer: a write to a bound slot's modem control register (base + 4) sets that
// slot's DTR (bit 0) and RTS (bit 1). Each slot's line is made on its first use and kept until
// the process ends: a device is opened once, since every open raises DTR and RTS.
//
// A device line's descriptor is left open across execv and its number put in the environment
// as PYX_LINE_FD_COM1 ... PYX_LINE_FD_COM4, so that the program handed over to takes the line
// up as it is instead of opening the device again.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/serial/com_bindings.h"
#include "platform/posix/environment.h"
#include "platform/serial/line_trace.h"
#include "platform/serial/modem_ioctl.h"
#include "platform/services/modem_line.h"
#include "platform/services/clock.h"
#include "platform/services/io_ports.h"

namespace pyx {

inline constexpr std::array<const char*, 4> kLineHandOverVariables = {
    "PYX_LINE_FD_COM1", "PYX_LINE_FD_COM2", "PYX_LINE_FD_COM3", "PYX_LINE_FD_COM4"};
// The trace's path, when it is set and not empty.
inline constexpr char kTraceVariable[] = "PYX_TRACE";
// For tests: every simulated line fails (code 25) on each write after its first n.
inline constexpr char kSimFailAfterVariable[] = "PYX_SIM_FAIL_AFTER";
// For tests: every simulated line's write after its first n never returns, as a driver that
// holds TIOCMSET would.
inline constexpr char kSimHangAfterVariable[] = "PYX_SIM_HANG_AFTER";

// Where this run's trace goes: PYX_TRACE, or no trace when it is unset or empty.
std::optional<std::string> TracePath(const Environment& environment);

struct SerialLineOptions {
  // The variables above: the programs give their own; none is set in an empty one.
  Environment environment = Environment::InMemory();
  TtyCalls* tty = nullptr;                           // the system's own when null
  // The slots, COM1 first, whose inputs this run watches (tocsa.com --measure): the trace
  // declares their inputs too (cts, dsr, dcd, ri beside dtr and rts), from the start, since a
  // pipe's header cannot be written again. A trace with none is as it always was.
  std::array<bool, 4> watchedInputs{};
};

class SimLine;
class DeviceLine;
class VcdWriter;

class SerialLines : public IoPorts, public LineTrace {
 public:
  // tracePath: when set, every line driven in this run is written there as a value change
  // dump; the file is made anew at once (raises the file's ErrorCode when it cannot be).
  SerialLines(const ComBindings& bindings, Clock& clock, std::optional<std::string> tracePath,
              SerialLineOptions options = {});
  ~SerialLines() override;  // completes the trace
  SerialLines(const SerialLines&) = delete;
  SerialLines& operator=(const SerialLines&) = delete;

  // Sets the line and writes the change to the trace. Raises 5 for an address that no bound
  // slot has, the line's ErrorCode when it cannot be opened or set (a device line that fails
  // is then given up, so that a later write opens it afresh; the failure's subject names the
  // slot, "COM2"), and the file's ErrorCode the first time the trace cannot be written.
  void WriteByte(uint16_t port, uint8_t value) override;

  // For tocsa.com: the line of the slot whose modem control register is at this address,
  // taken up from a descriptor handed over in the environment or else opened now. Its Set is
  // fit for a real-time thread on a simulated line (no system call, no lock; changes go to the
  // trace through a ring that DrainTrace empties). Raises as WriteByte does. The line lives as
  // long as this object, and one thread at a time sets it. On a slot named in watchedInputs,
  // the line's WatchInputs gives a watch whose levels at the start and every change go into
  // the trace as well, through a ring of their own (no lock on the watching thread either).
  ModemLine& LineAt(uint16_t modemControlAddress);

  // Writes the changes buffered since the last call to the trace; from any thread but the
  // one that sets the lines. Raises the file's ErrorCode the first time the trace fails.
  void DrainTrace() override;
  // The run is ending: a trace whose reader takes nothing is waited for a bounded time from
  // now (kEndingWaitNs), a drain that waits already included; what it cannot write then is
  // lost. From any thread.
  void RunEnding() override;

  // Call just before execv (which runs no destructors): completes the trace file. The lines
  // stay open and their descriptors pass to the new program.
  void PrepareHandOver();
  // Completes the trace file, its end stamped at the run's end (on the clock given at
  // construction; by default now). The lines must be set no more.
  void FinishTrace(std::optional<int64_t> endNs) override;
  void FinishTrace() { FinishTrace(std::nullopt); }

  // Changes not in the trace so far: left out because DrainTrace came too late, or because
  // the trace had stopped. Counted as they happen.
  uint64_t traceChangesLost() const override;

  // For tests: the slot's simulated or device line, once it has been made.
  SimLine* simLine(size_t slot) const;
  DeviceLine* deviceLine(size_t slot) const;

 private:
  struct Line;
  size_t SlotAt(uint16_t modemControlAddress) const;
  Line& LineFor(size_t slot);
  std::unique_ptr<ModemLine> OpenDevice(size_t slot);

  const ComBindings bindings_;
  Clock& clock_;
  SerialLineOptions options_;
  TtyCalls& tty_;
  std::unique_ptr<VcdWriter> trace_;
  std::array<std::unique_ptr<Line>, 4> lines_;
};

}  // namespace pyx
