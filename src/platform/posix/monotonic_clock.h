#pragma once
// CLOCK_MONOTONIC: the one clock of the programs. The platform clock, the generator's edge
// clock and the terminal's time-outs all read it here.

#include <cstdint>

#include "platform/services/clock.h"

namespace pyx {

// Now on CLOCK_MONOTONIC, in nanoseconds.
int64_t MonotonicNowNs();
// Its finest step, as the system gives it (clock_getres).
int64_t MonotonicResolutionNs();
// clock_nanosleep with an absolute deadline, so a late wake-up never shifts the deadlines
// after it; a signal's interruption sleeps on.
void SleepUntilMonotonic(int64_t deadlineNs);

class MonotonicClock : public Clock {
 public:
  int64_t NowNs() override { return MonotonicNowNs(); }
  void SleepUntil(int64_t deadlineNs) override;
  // The Workout paces its polls to 100 µs deadlines; the default 50 µs of timer slack would
  // make every sleep of this thread late by up to that much.
  static void RequestFineTimerSlack();
};

}  // namespace pyx
