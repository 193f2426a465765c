#pragma once
// The hand-over of tone segments from the program to a sound device's own thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/services/clock.h"
#include "platform/services/speaker.h"

namespace pyx {

class ToneQueue {
 public:
  // Never blocks for longer than the lock; a closed queue drops what it is given.
  void Push(const ToneSegment& tone);
  std::vector<ToneSegment> TakeAll();
  // Waits until something is queued (true) or the queue is closed (false).
  bool WaitForAny();
  // Waits until the deadline on the clock (true) or until the queue is closed (false).
  bool WaitUntil(Clock& clock, int64_t deadlineNs);
  void Close();
  bool closed();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ToneSegment> tones_;
  bool closed_ = false;
};

}  // namespace pyx
