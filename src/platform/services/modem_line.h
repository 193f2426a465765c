#pragma once
// One serial line's two modem control outputs, and the inputs a device under test answers on.

#include <memory>

#include "platform/services/modem_inputs.h"

namespace pyx {

class ModemLine {
 public:
  virtual ~ModemLine() = default;
  // Sets DTR and RTS together, in one call to the device. Raises the line's ErrorCode on failure.
  virtual void Set(bool dtr, bool rts) = 0;
  // A cheap call to the device shortly before a timed Set, so that the Set itself is not the
  // first system call after a sleep. Nothing for a simulated line.
  virtual void WarmUp() {}

  // A watch on the line's four inputs, for a thread of its own. Raises InputsUnwatchable when
  // the driver cannot wait for their changes (a pseudo-terminal, some USB adapters).
  virtual std::unique_ptr<InputWatch> WatchInputs() {
    throw InputsUnwatchable("this line cannot report changes of its inputs");
  }
  // A UART's internal loop (the modem control register's LOOP bit): RTS comes back as CTS and
  // DTR as DSR inside the chip, and the outputs are held off. False, with nothing changed, for
  // a line that has none (a USB adapter). Switching it off is safe on any line, and is done on
  // every way out of a run that switched it on: a port left in loop mode has no outputs.
  virtual bool SetLoopback(bool /*on*/) { return false; }
};

}  // namespace pyx
