#pragma once
// CLOCK_MONOTONIC, and a clock that shows the screen before it sleeps.

#include "platform/pc/console.h"
#include "platform/services/clock.h"

namespace pyx {

class MonotonicClock : public Clock {
 public:
  int64_t NowNs() override;
  void SleepUntil(int64_t deadlineNs) override;
  // The Workout paces its polls to 100 µs deadlines; the default 50 µs of timer slack would
  // make every sleep of this thread late by up to that much.
  static void RequestFineTimerSlack();
};

// Tunes hold the caller; the screen drawn before a tune must be visible while it plays.
class FlushingClock : public Clock {
 public:
  FlushingClock(Clock& inner, Console& console) : inner_(inner), console_(console) {}
  int64_t NowNs() override { return inner_.NowNs(); }
  void SleepUntil(int64_t deadlineNs) override {
    console_.Flush();
    inner_.SleepUntil(deadlineNs);
  }

 private:
  Clock& inner_;
  Console& console_;
};

}  // namespace pyx
