/*
 * Hands tones between threads under one mutex, which guards both the list and the closed flag. The
 * device thread sleeps in WaitForAny, empties the list with TakeAll and paces itself with
 * WaitUntil. Closing is final: it discards what is queued and ends both waits with false.
 */
#include "platform/sound/tone_queue.h"

#include <chrono>

namespace pyx {

void ToneQueue::Push(const ToneSegment& tone) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    tones_.push_back(tone);
  }
  changed_.notify_one();
}

std::vector<ToneSegment> ToneQueue::TakeAll() {
  std::lock_guard lock(mutex_);
  std::vector<ToneSegment> taken;
  taken.swap(tones_);
  return taken;
}

bool ToneQueue::WaitForAny() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closed_ || !tones_.empty(); });
  return !closed_;
}

bool ToneQueue::WaitUntil(Clock& clock, int64_t deadlineNs) {
  std::unique_lock lock(mutex_);
  // A push wakes this wait too, so the time left is worked out again each round.
  while (!closed_) {
    const int64_t remainingNs = deadlineNs - clock.NowNs();
    if (remainingNs <= 0) return true;
    // The condition variable waits on the steady clock, which is CLOCK_MONOTONIC like ours.
    changed_.wait_for(lock, std::chrono::nanoseconds(remainingNs));
  }
  return false;
}

void ToneQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    tones_.clear();
  }
  changed_.notify_all();
}

bool ToneQueue::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace pyx
