/*
 * Turns writes to a modem control port into DTR and RTS on the line of the slot at that address,
 * which is opened at its first use and then kept. WriteByte finds the slot, sets the line, logs
 * the change when there is a trace, and drains the trace before it returns. The lines and their
 * input watches point into logs that the trace writer owns, so the writer has to outlive them. A
 * real device's descriptor number is kept in the environment, where a later start looks for it
 * before opening the device anew.
 */
#include "platform/serial/serial_lines.h"

#include <cerrno>
#include <cstdlib>

#include "platform/posix/system_errors.h"
#include "platform/serial/device_line.h"
#include "platform/serial/sim_line.h"
#include "trace/vcd_writer.h"
#include "platform/services/error_code.h"
#include "platform/services/escaped_text.h"
#include "platform/services/port_addresses.h"

namespace pyx {
namespace {

// Takes plain decimal digits only. The test of the first character is needed because strtoull
// skips leading spaces and accepts a sign, so that "-1" would come back as a huge number. "12x"
// fails on the text left over, and a number too large for the type on errno, which strtoull does
// not clear by itself.
std::optional<uint64_t> WholeNumber(const std::optional<std::string>& text) {
  if (!text || text->empty() || (*text)[0] < '0' || (*text)[0] > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

// The slot as the user names it, for the failures of its line.
std::string ComName(size_t slot) { return "COM" + std::to_string(slot + 1); }

}  // namespace

std::optional<std::string> TracePath(const Environment& environment) {
  std::optional<std::string> path = environment.get(kTraceVariable);
  if (!path || path->empty()) return std::nullopt;
  return path;
}

// A watch whose levels go into the trace as the watching thread sees them.
class TracedWatch : public InputWatch {
 public:
  TracedWatch(std::unique_ptr<InputWatch> inner, InputLog& log, Clock& clock)
      : inner_(std::move(inner)), log_(log), clock_(clock) {}
  InputLevels Levels() override {
    const InputLevels levels = inner_->Levels();
    // Stamped after the levels were read, so the entry is never dated earlier than the reading it
    // holds.
    log_.Push({clock_.NowNs(), levels});
    return levels;
  }
  std::optional<InputChange> WaitForChange() override {
    std::optional<InputChange> change = inner_->WaitForChange();
    // A wait that ended without a change logs nothing. A change keeps the time taken by the inner
    // watch, since the clock read here would be later.
    if (change) log_.Push({change->timeNs, change->levels});
    return change;
  }
  void Interrupt() override { inner_->Interrupt(); }
  int64_t reportIntervalNs() const override { return inner_->reportIntervalNs(); }

 private:
  std::unique_ptr<InputWatch> inner_;
  InputLog& log_;
  Clock& clock_;
};

// A slot's line with the trace in front of it: each change that the line took is pushed into
// the slot's log with the time the write returned.
struct SerialLines::Line : ModemLine {
  Line(std::unique_ptr<ModemLine> line, ChangeLog* log, InputLog* inputLog, Clock& clock)
      : inner(std::move(line)), log(log), inputLog(inputLog), clock(clock) {}
  void Set(bool dtr, bool rts) override {
    // The line comes first: when it throws, the push is skipped and the trace shows no change that
    // failed.
    inner->Set(dtr, rts);
    if (log) log->Push({clock.NowNs(), dtr, rts});
  }
  void WarmUp() override { inner->WarmUp(); }
  std::unique_ptr<InputWatch> WatchInputs() override {
    std::unique_ptr<InputWatch> watch = inner->WatchInputs();
    if (!inputLog) return watch;
    return std::make_unique<TracedWatch>(std::move(watch), *inputLog, clock);
  }
  bool SetLoopback(bool on) override { return inner->SetLoopback(on); }

  std::unique_ptr<ModemLine> inner;
  ChangeLog* log;
  InputLog* inputLog;  // the trace's, when it records this slot's inputs
  Clock& clock;
  bool handedOut = false;  // LineAt gave it away: it is never given up
};

// tty_ is chosen from options_, so options_ must be declared before it in the class.
SerialLines::SerialLines(const ComBindings& bindings, Clock& clock,
                         std::optional<std::string> tracePath, SerialLineOptions options)
    : bindings_(bindings),
      clock_(clock),
      options_(std::move(options)),
      tty_(options_.tty ? *options_.tty : SystemTtyCalls()) {
  if (tracePath && !tracePath->empty()) {
    std::array<bool, 4> bound{};
    for (size_t slot = 0; slot < 4; ++slot)
      bound[slot] = bindings_.slots[slot].kind != ComSlot::Kind::None;
    // A slot with no line has no inputs to watch.
    std::array<bool, 4> watched{};
    for (size_t slot = 0; slot < 4; ++slot)
      watched[slot] = bound[slot] && options_.watchedInputs[slot];
    trace_ = std::make_unique<VcdWriter>(*tracePath, clock_, bound, kDefaultLogCapacity, watched);
  }
}

SerialLines::~SerialLines() {
  // The lines hold raw pointers to the writer's logs, so they go before the writer does.
  for (auto& line : lines_) line.reset();
  trace_.reset();
}

size_t SerialLines::SlotAt(uint16_t modemControlAddress) const {
  if (const std::optional<size_t> slot =
          SlotOfModemControl(BoundBaseAddresses(bindings_), modemControlAddress))
    return *slot;
  throw ErrorCode(error::kIllegalFunctionCall,
                  "no serial line at port " + std::to_string(modemControlAddress));
}

std::unique_ptr<ModemLine> SerialLines::OpenDevice(size_t slot) {
  const std::string& path = bindings_.slots[slot].devicePath;
  const char* variable = kLineHandOverVariables[slot];
  std::optional<ModemDevice> device;
  if (std::optional<uint64_t> fd = WholeNumber(options_.environment.get(variable));
      fd && *fd <= static_cast<uint64_t>(INT32_MAX)) {
    // A number left over from something else is harmless to the choice: nullopt comes back unless
    // it is open on this very device, and the device is then opened below.
    device = AdoptModemDevice(tty_, static_cast<int>(*fd), path);
  }
  if (!device) device = OpenModemDevice(tty_, path);
  options_.environment.set(variable, std::to_string(device->fd));
  return std::make_unique<DeviceLine>(tty_, path, *device, &clock_);
}

SerialLines::Line& SerialLines::LineFor(size_t slot) {
  if (lines_[slot]) return *lines_[slot];
  std::unique_ptr<ModemLine> line;
  if (bindings_.slots[slot].kind == ComSlot::Kind::Sim) {
    std::optional<SimDevice> device;
    if (const std::string& description = bindings_.slots[slot].simDevice; !description.empty())
      device = ParseSimDevice(description).device;  // checked when the slots were bound
    auto sim = std::make_unique<SimLine>(clock_, std::move(device));
    if (std::optional<uint64_t> writes = WholeNumber(options_.environment.get(kSimFailAfterVariable)))
      sim->FailAfter(*writes);
    if (std::optional<uint64_t> writes = WholeNumber(options_.environment.get(kSimHangAfterVariable)))
      sim->HangAfter(*writes);
    line = std::move(sim);
  } else {
    line = OpenDevice(slot);
  }
  ChangeLog* log = trace_ ? &trace_->LogFor(slot) : nullptr;
  InputLog* inputLog =
      trace_ && options_.watchedInputs[slot] ? &trace_->InputLogFor(slot) : nullptr;
  // Stored only once everything above has succeeded, so a failed open leaves the slot empty and
  // the next use tries again.
  lines_[slot] = std::make_unique<Line>(std::move(line), log, inputLog, clock_);
  return *lines_[slot];
}

void SerialLines::WriteByte(uint16_t port, uint8_t value) {
  const size_t slot = SlotAt(port);
  try {
    Line& line = LineFor(slot);
    try {
      // Bit 0 is DTR and bit 1 is RTS, the other bits are ignored: 0x02 clears DTR and sets RTS,
      // and 0x0B sets both just as 0x03 does.
      line.Set((value & 0x01) != 0, (value & 0x02) != 0);
    } catch (const ErrorCode&) {
      // A device that went away stays dead on this descriptor; plugged in again it needs a new
      // open, which the next write makes.
      if (DeviceLine* device = deviceLine(slot); device && !line.handedOut) {
        device->GiveUpAfterFailure();
        // A line handed out by LineAt never gets here, because its holder still has a reference to
        // it. The reset also ends the life of what device points to.
        lines_[slot].reset();
        // Without this the next open would first try to adopt the old descriptor number.
        options_.environment.set(kLineHandOverVariables[slot], std::nullopt);
      }
      throw;
    }
  } catch (const ErrorCode& failure) {
    // Raised again with the slot's name added, COM1 for slot 0.
    throw ErrorCode(failure.code(), failure.detail(), ComName(slot));
  }
  // Outside the try, so a trace failure is not blamed on the COM line; the line has already
  // changed by then.
  DrainTrace();
}

ModemLine& SerialLines::LineAt(uint16_t modemControlAddress) {
  const size_t slot = SlotAt(modemControlAddress);
  try {
    Line& line = LineFor(slot);
    // Set only after the line exists, and never cleared.
    line.handedOut = true;
    return line;
  } catch (const ErrorCode& failure) {
    throw ErrorCode(failure.code(), failure.detail(), ComName(slot));
  }
}

void SerialLines::DrainTrace() {
  if (!trace_) return;
  if (int failure = trace_->Drain())
    throw ErrorCode(FileErrorCode(failure),
                    "cannot write " + Escaped(trace_->path()) + ": " + TraceFailureText(failure));
}

void SerialLines::RunEnding() {
  if (trace_) trace_->RunEnding();
}

void SerialLines::PrepareHandOver() { FinishTrace(); }

void SerialLines::FinishTrace(std::optional<int64_t> endNs) {
  if (trace_) trace_->Finish(endNs);
}

uint64_t SerialLines::traceChangesLost() const { return trace_ ? trace_->changesLost() : 0; }

SimLine* SerialLines::simLine(size_t slot) const {
  return lines_[slot] ? dynamic_cast<SimLine*>(lines_[slot]->inner.get()) : nullptr;
}

// Null for a slot not opened yet as well as for a simulated line, which is how WriteByte leaves a
// simulated line in place after a failure.
DeviceLine* SerialLines::deviceLine(size_t slot) const {
  return lines_[slot] ? dynamic_cast<DeviceLine*>(lines_[slot]->inner.get()) : nullptr;
}

}  // namespace pyx
