#pragma once
// A real serial device (legacy UART or USB adapter) as a ModemLine.

#include <string>

#include "platform/serial/modem_ioctl.h"
#include "platform/serial/modem_line.h"

namespace pyx {

class DeviceLine : public ModemLine {
 public:
  // Takes over a device opened or adopted by modem_ioctl; closes it when destroyed. Its levels
  // stay as they were last set, since HUPCL is cleared.
  DeviceLine(TtyCalls& calls, std::string path, ModemDevice device)
      : calls_(calls), path_(std::move(path)), device_(device) {}
  ~DeviceLine() override { calls_.Close(device_.fd); }
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;

  // One TIOCMSET of the kept modem word with DTR and RTS replaced: both lines change in one
  // call, which some USB chips need. Raises the line's ErrorCode on failure.
  void Set(bool dtr, bool rts) override;
  // A TIOCMGET whose answer is not used.
  void WarmUp() override;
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
  bool levelSet_ = false;
};

}  // namespace pyx
