/*
 * Turns CLOCK_MONOTONIC into a single count of nanoseconds and sleeps to absolute points on that
 * same count.
 */
#include "platform/posix/monotonic_clock.h"

#include <algorithm>

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace pyx {

int64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

void SleepUntilMonotonic(int64_t deadlineNs) {
  // Splits the count into whole seconds and the rest: 2,500,000,000 ns becomes 2 s and 500,000,000
  // ns.
  const timespec deadline{static_cast<time_t>(deadlineNs / kNanosPerSecond),
                          static_cast<long>(deadlineNs % kNanosPerSecond)};
  // clock_nanosleep returns its error instead of setting errno; the absolute deadline can be
  // reused unchanged after EINTR.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void MonotonicClock::SleepUntil(int64_t deadlineNs) {
  if (deadlineNs <= NowNs()) return;
  SleepUntilMonotonic(deadlineNs);
}

void MonotonicClock::RequestFineTimerSlack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace pyx

namespace pyx {

int64_t MonotonicResolutionNs() {
  timespec resolution{};
  if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return 1;
  return std::max<int64_t>(1, resolution.tv_sec * kNanosPerSecond + resolution.tv_nsec);
}

}  // namespace pyx
