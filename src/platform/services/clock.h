#pragma once
// Monotonic time in nanoseconds. Tests pass a virtual clock that sleeping advances.

#include <cstdint>

namespace pyx {

inline constexpr int64_t kNanosPerMicro = 1'000;
inline constexpr int64_t kNanosPerMilli = 1'000'000;
inline constexpr int64_t kNanosPerSecond = 1'000'000'000;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowNs() = 0;
  // Returns at the deadline, or at once when it has passed.
  virtual void SleepUntil(int64_t deadlineNs) = 0;
  void SleepFor(int64_t durationNs) { SleepUntil(NowNs() + durationNs); }
};

}  // namespace pyx
