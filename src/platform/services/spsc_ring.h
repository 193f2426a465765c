#pragma once
// A ring with one writer thread and one reader thread and no lock, for handing records off a
// real-time thread: a full ring drops the record and counts it rather than make the writer wait.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pyx {

template <typename Record>
class SpscRing {
 public:
  // capacity is rounded up to a power of two (at least 2).
  explicit SpscRing(size_t capacity)
      : records_(std::bit_ceil(capacity < 2 ? size_t{2} : capacity)), mask_(records_.size() - 1) {}

  // The writing thread only. False when the reader has fallen a whole ring behind; the record
  // is dropped and counted.
  bool Push(const Record& record) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) > mask_) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    records_[head & mask_] = record;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // The reading thread only: visit(record) for each record in order; returns how many.
  template <typename Visit>
  size_t Drain(Visit&& visit) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    for (uint64_t i = tail; i != head; ++i) visit(records_[i & mask_]);
    tail_.store(head, std::memory_order_release);
    return static_cast<size_t>(head - tail);
  }

  // Where the records are kept, for locking them in memory.
  const void* storage() const { return records_.data(); }
  size_t storageBytes() const { return records_.size() * sizeof(Record); }

  // Records dropped so far.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // Records dropped since the last call; the reading thread only.
  uint64_t TakeDropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

 private:
  std::vector<Record> records_;
  uint64_t mask_;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
  alignas(64) std::atomic<uint64_t> dropped_{0};
};

}  // namespace pyx
