#include "platform/serial/device_line.h"

#include "platform/serial/line_errors.h"

namespace pyx {

void DeviceLine::Set(bool dtr, bool rts) {
  const int word = ModemWordWith(device_.modemWord, dtr, rts);
  if (int failure = calls_.SetModemWord(device_.fd, word))
    RaiseLineError(LineStep::Write, failure, path_);
  device_.modemWord = word;
  levelSet_ = true;
}

void DeviceLine::GiveUpAfterFailure() {
  if (!levelSet_) GiveBackModemDevice(calls_, device_);
}

void DeviceLine::WarmUp() {
  int ignored = 0;
  calls_.GetModemWord(device_.fd, ignored);
}

}  // namespace pyx
