#pragma once
// A clock that shows the screen before it sleeps: tunes hold the caller, and the screen drawn
// before a tune must be visible while it plays.

#include "platform/pc/console.h"
#include "platform/services/clock.h"

namespace pyx {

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
