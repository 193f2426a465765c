#pragma once
// A real serial device (legacy UART or USB adapter) as a ModemLine.

#include <string>

#include "platform/serial/modem_ioctl.h"
#include "platform/services/modem_line.h"
#include "platform/services/clock.h"

namespace pyx {

class DeviceLine : public ModemLine {
 public:
  // Takes over a device opened or adopted by modem_ioctl; closes it when destroyed. Its levels
  // stay as they were last set, since HUPCL is cleared. The watch on its inputs stamps their
  // changes on clock (the programs' monotonic clock when none is given).
  DeviceLine(TtyCalls& calls, std::string path, ModemDevice device, Clock* clock = nullptr);
  ~DeviceLine() override { calls_.Close(device_.fd); }
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;

  // One TIOCMSET of the kept modem word with DTR and RTS replaced: both lines change in one
  // call, which some USB chips need. Raises the line's ErrorCode on failure.
  void Set(bool dtr, bool rts) override;
  // A TIOCMGET whose answer is not used.
  void WarmUp() override;
  // device_watch.h; raises InputsUnwatchable when the driver keeps no counts of the changes.
  std::unique_ptr<InputWatch> WatchInputs() override;
  // On: TIOCMGET, TIOCMSET of that word with TIOCM_LOOP, then TIOCMGET to see whether the driver
  // kept it (a UART's does; a USB adapter's drops it); when it did not, the word is put back
  // and the answer is false. While on, every Set keeps the bit. Off: the kept word without it, set when
  // the loop was on. Raises the line's ErrorCode on failure.
  bool SetLoopback(bool on) override;
  // Before the line is given up for a failure: a device on which no level was ever set goes
  // back to the settings it was found with and leaves exclusive mode, so that a start that
  // fails leaves it as it was. One that has been driven keeps the settings that hold its
  // levels.
  void GiveUpAfterFailure();

  int fd() const { return device_.fd; }
  const std::string& path() const { return path_; }

 private:
  TtyCalls& calls_;
  const std::string path_;
  ModemDevice device_;
  Clock& clock_;
  bool levelSet_ = false;
};

}  // namespace pyx
