/*
 * Puts the engine's waits on the platform's monotonic clock; the spin rereads it until the
 * deadline, and one already past returns at once.
 */
#include "generator/edge_clock.h"

#include "platform/posix/monotonic_clock.h"

namespace pyx::generator {
namespace {

inline void RelaxCpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

int64_t MonotonicEdgeClock::NowNs() { return MonotonicNowNs(); }

void MonotonicEdgeClock::SleepUntil(int64_t deadlineNs) { SleepUntilMonotonic(deadlineNs); }

void MonotonicEdgeClock::SpinUntil(int64_t deadlineNs) {
  while (NowNs() < deadlineNs) RelaxCpu();
}

}  // namespace pyx::generator
