#pragma once
// The watch on a real serial device's four inputs: TIOCMIWAIT until one changes, stamped on
// the clock at once, then TIOCMGET for the levels and TIOCGICOUNT for the changes the levels
// cannot show (a glitch that went and came back between two reads).

#include <pthread.h>

#include <atomic>
#include <string>

#include "platform/services/modem_inputs.h"
#include "platform/serial/modem_ioctl.h"
#include "platform/services/clock.h"

namespace pyx {

class DeviceWatch : public InputWatch {
 public:
  // Raises InputsUnwatchable when the driver keeps no counts of its inputs' changes (a
  // pseudo-terminal, some USB adapters), and the line's ErrorCode when the device fails; it
  // changes nothing on the line either way. The descriptor stays the line's.
  DeviceWatch(TtyCalls& calls, int fd, std::string path, Clock& clock);

  // Before the first wait, the changes are counted from here on.
  InputLevels Levels() override;
  // Raises InputsUnwatchable when the very first wait is refused as a call the driver does not
  // have, the line's ErrorCode when the device fails.
  std::optional<InputChange> WaitForChange() override;
  // The waiting thread is in a blocking ioctl: it is woken by SIGURG (wake_signal.h), sent
  // until the wait is seen to have ended, for at most kWakeTriesNs, so that a signal that came
  // just before the ioctl began cannot leave it blocked.
  void Interrupt() override;
  int64_t reportIntervalNs() const override { return reportIntervalNs_; }

  static constexpr int64_t kWakeTriesNs = 200 * kNanosPerMilli;

 private:
  InputLevels ReadLevels();
  TtyCalls& calls_;
  const int fd_;
  const std::string path_;
  Clock& clock_;
  int64_t reportIntervalNs_ = 0;
  InputCounts counts_{};
  InputLevels levels_;
  bool waited_ = false;  // a wait has been answered: a refusal now is the device failing

  std::atomic<bool> interrupted_{false};
  std::atomic<bool> inWait_{false};
  std::atomic<bool> waiterKnown_{false};
  pthread_t waiter_{};
};

}  // namespace pyx
