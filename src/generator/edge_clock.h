#pragma once
// The clock the timing engine waits on. Unlike the platform clock it can also spin, so that the
// last stretch before an edge does not depend on the kernel's wake-up latency.

#include <cstdint>

namespace pyx::generator {

class EdgeClock {
 public:
  virtual ~EdgeClock() = default;
  virtual int64_t NowNs() = 0;
  // Sleeps until the deadline; may come back late by the system's wake-up latency.
  virtual void SleepUntil(int64_t deadlineNs) = 0;
  // Busy-waits until the deadline and returns as soon after it as the clock can tell.
  virtual void SpinUntil(int64_t deadlineNs) = 0;
};

// The programs' one monotonic clock (platform/posix/monotonic_clock.h), with a spin.
class MonotonicEdgeClock : public EdgeClock {
 public:
  int64_t NowNs() override;
  void SleepUntil(int64_t deadlineNs) override;
  void SpinUntil(int64_t deadlineNs) override;
};

}  // namespace pyx::generator
