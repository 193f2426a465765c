/*
 * Drives DTR and RTS of an open serial device through a kept copy of its modem word. Set and
 * SetLoopback update that copy after the device has accepted the change, so a failed write leaves
 * it as it was, and the loop bit carries over from one Set to the next. WatchInputs hands on the
 * descriptor, which the line closes when destroyed, so a watch must not be used after its line is
 * gone.
 */
#include "platform/serial/device_line.h"

#include "platform/posix/monotonic_clock.h"
#include "platform/serial/device_watch.h"
#include "platform/serial/line_errors.h"

namespace pyx {
namespace {

Clock& ProgramsClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace

DeviceLine::DeviceLine(TtyCalls& calls, std::string path, ModemDevice device, Clock* clock)
    : calls_(calls), path_(std::move(path)), device_(device),
      clock_(clock ? *clock : ProgramsClock()) {}

void DeviceLine::Set(bool dtr, bool rts) {
  const int word = ModemWordWith(device_.modemWord, dtr, rts);
  if (int failure = calls_.SetModemWord(device_.fd, word))
    RaiseLineError(LineStep::Write, failure, path_);
  device_.modemWord = word;
  levelSet_ = true;
}

// Does nothing after one successful Set, since going back to the old settings could disturb the
// levels.
void DeviceLine::GiveUpAfterFailure() {
  if (!levelSet_) GiveBackModemDevice(calls_, device_);
}

void DeviceLine::WarmUp() {
  int ignored = 0;
  calls_.GetModemWord(device_.fd, ignored);
}

}  // namespace pyx

namespace pyx {

std::unique_ptr<InputWatch> DeviceLine::WatchInputs() {
  return std::make_unique<DeviceWatch>(calls_, device_.fd, path_, clock_);
}

bool DeviceLine::SetLoopback(bool on) {
  if (!on) {
    // Without the loop bit in the kept word, the device is not touched.
    if (!ModemWordLoop(device_.modemWord)) return true;
    const int word = ModemWordWithLoop(device_.modemWord, false);
    if (int failure = calls_.SetModemWord(device_.fd, word))
      RaiseLineError(LineStep::Write, failure, path_);
    device_.modemWord = word;
    return true;
  }
  // Starts from the word the device holds now, which is also what goes back if the driver drops
  // the bit.
  int found = 0;
  if (int failure = calls_.GetModemWord(device_.fd, found))
    RaiseLineError(LineStep::Inspect, failure, path_);
  const int word = ModemWordWithLoop(found, true);
  if (int failure = calls_.SetModemWord(device_.fd, word))
    RaiseLineError(LineStep::Write, failure, path_);
  int kept = 0;
  if (int failure = calls_.GetModemWord(device_.fd, kept))
    RaiseLineError(LineStep::Inspect, failure, path_);
  if (!ModemWordLoop(kept)) {
    if (int failure = calls_.SetModemWord(device_.fd, found))
      RaiseLineError(LineStep::Write, failure, path_);
    return false;
  }
  device_.modemWord = word;
  return true;
}

}  // namespace pyx
