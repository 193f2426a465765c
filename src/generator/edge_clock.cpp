#include "generator/edge_clock.h"

#include <time.h>

#include <cerrno>

#include "platform/services/clock.h"

namespace pyx::generator {
namespace {

inline void RelaxCpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

int64_t MonotonicEdgeClock::NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

void MonotonicEdgeClock::SleepUntil(int64_t deadlineNs) {
  const timespec deadline{static_cast<time_t>(deadlineNs / kNanosPerSecond),
                          static_cast<long>(deadlineNs % kNanosPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void MonotonicEdgeClock::SpinUntil(int64_t deadlineNs) {
  while (NowNs() < deadlineNs) RelaxCpu();
}

}  // namespace pyx::generator
