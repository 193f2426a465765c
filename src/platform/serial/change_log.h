#pragma once
// The changes of one line on their way from the thread that sets it to the trace writer:
// a ring with one writer and one reader and no lock. A full ring drops the change and counts
// it rather than make a real-time writer wait.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pyx {

struct LineChange {
  int64_t timeNs = 0;  // monotonic clock, when the write returned
  bool dtr = false;
  bool rts = false;
};

class ChangeLog {
 public:
  // capacity is rounded up to a power of two.
  explicit ChangeLog(size_t capacity = size_t{1} << 16) {
    size_t size = 1;
    while (size < capacity) size <<= 1;
    changes_.resize(size);
    mask_ = size - 1;
  }

  // The setting thread only.
  bool Push(const LineChange& change) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) > mask_) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    changes_[head & mask_] = change;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // The reading thread only: visit(change) for each change in order; returns how many.
  template <typename Visit>
  size_t Drain(Visit&& visit) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    for (uint64_t i = tail; i != head; ++i) visit(changes_[i & mask_]);
    tail_.store(head, std::memory_order_release);
    return static_cast<size_t>(head - tail);
  }

  // Changes dropped since the last call; the reading thread only.
  uint64_t TakeDropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

 private:
  std::vector<LineChange> changes_;
  uint64_t mask_ = 0;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
  alignas(64) std::atomic<uint64_t> dropped_{0};
};

}  // namespace pyx
