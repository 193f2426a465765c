#pragma once
// A virtual clock: sleeping moves it on at once, so timings in tests are exact and instant.

#include "platform/services/clock.h"

namespace pyx {

class FakeClock : public Clock {
 public:
  int64_t NowNs() override { return nowNs_; }
  void SleepUntil(int64_t deadlineNs) override {
    if (deadlineNs > nowNs_) nowNs_ = deadlineNs;
  }
  void Advance(int64_t durationNs) { nowNs_ += durationNs; }

 private:
  int64_t nowNs_ = 0;
};

}  // namespace pyx
