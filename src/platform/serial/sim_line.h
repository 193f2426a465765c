#pragma once
// A simulated line: it keeps DTR and RTS, and its inputs answer as the device under test on it
// would (platform/serial/sim_device.h), or as a 16550's internal loop does; without either they
// stay low. Set is safe on a real-time thread: no system call but the clock's read, no lock,
// no allocation (until it is told to fail or hang). A plain line's Set reads no clock at all.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "platform/services/modem_line.h"
#include "platform/serial/sim_device.h"
#include "platform/serial/sim_inputs.h"
#include "platform/services/clock.h"
#include "platform/services/spsc_ring.h"

namespace pyx {

class SimLine : public ModemLine {
 public:
  // clock: what the changes are stamped on and the watch waits on; the platform clock by
  // default. device: what answers on the inputs; none for a plain line.
  SimLine();
  explicit SimLine(Clock& clock, std::optional<SimDevice> device = std::nullopt);
  ~SimLine() override;
  SimLine(const SimLine&) = delete;
  SimLine& operator=(const SimLine&) = delete;

  void Set(bool dtr, bool rts) override;
  // One watch at a time (a second while the first lives raises std::logic_error). It sees the
  // changes due after it was made; Levels gives the levels then. Any sim line can be watched.
  std::unique_ptr<InputWatch> WatchInputs() override;
  // While on: CTS is RTS and DSR is DTR at once, DCD and RI low, and the device sees both
  // outputs off. Always true. From the thread that sets the line, or while no thread does.
  bool SetLoopback(bool on) override;

  // Fault injection for tests: after this many more writes every write raises code 25, as an
  // adapter pulled out of its socket would.
  void FailAfter(uint64_t writes);
  // And after this many more writes a write never returns, as one a driver holds.
  void HangAfter(uint64_t writes);

  bool dtr() const { return dtr_.load(std::memory_order_relaxed); }
  bool rts() const { return rts_.load(std::memory_order_relaxed); }
  uint64_t writes() const { return writes_.load(std::memory_order_relaxed); }
  const std::optional<SimDevice>& device() const { return device_; }

  // How long the watch sleeps at most before it looks for new changes of the outputs: Set
  // cannot wake it (that would be a system call), but each change carries its exact time.
  static constexpr int64_t kWatchPollNs = kNanosPerMilli;

 private:
  class Watch;
  friend class Watch;
  // Stamps the outputs on the clock and hands them to the watch's side.
  void Record(bool dtr, bool rts, bool loop);
  // The watch's side: every record pushed so far into the inputs' model; returns the time on
  // the clock up to which no record can still come with an earlier stamp.
  int64_t TakeRecords();

  Clock& clock_;
  const std::optional<SimDevice> device_;
  std::atomic<bool> dtr_{false};
  std::atomic<bool> rts_{false};
  std::atomic<uint64_t> writes_{0};
  std::atomic<uint64_t> failFrom_{std::numeric_limits<uint64_t>::max()};
  std::atomic<uint64_t> hangFrom_{std::numeric_limits<uint64_t>::max()};

  // Only while a device or the loop needs the outputs' times: a plain line never records.
  std::atomic<bool> recording_{false};
  std::atomic<bool> loopback_{false};
  // A Set is between its clock read and its push: the watch waits for it before it takes a
  // change as due, so that none comes later with an earlier stamp.
  std::atomic<bool> recordInFlight_{false};
  const std::unique_ptr<SpscRing<SimOutputRecord>> records_;
  // The last record pushed, packed (time << 3 | loop << 2 | dtr << 1 | rts), for a watch that
  // fell a whole ring behind: the device then follows the outputs as they are now.
  std::atomic<uint64_t> latest_{kNoRecord};
  static constexpr uint64_t kNoRecord = ~uint64_t{0};
  int64_t lastTakenNs_ = std::numeric_limits<int64_t>::min();  // the watch's side only
  SimInputs inputs_;                                           // the watch's side only
  std::atomic<bool> watched_{false};
};

}  // namespace pyx
