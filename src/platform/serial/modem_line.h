#pragma once
// One serial line's two modem control outputs.

namespace pyx {

class ModemLine {
 public:
  virtual ~ModemLine() = default;
  // Sets DTR and RTS together, in one call to the device. Raises the line's ErrorCode on failure.
  virtual void Set(bool dtr, bool rts) = 0;
  // A cheap call to the device shortly before a timed Set, so that the Set itself is not the
  // first system call after a sleep. Nothing for a simulated line.
  virtual void WarmUp() {}
};

}  // namespace pyx
