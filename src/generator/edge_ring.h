#pragma once
// Every edge the engine writes, handed from the timing thread to its readers (screen, trace,
// benchmark) without a lock: one writer, one reader, and a full ring drops rather than waits.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pyx::generator {

struct EdgeRecord {
  enum class Kind : uint8_t {
    Scheduled,  // an edge of the schedule
    Final,      // the line put to -12 V at the end; it has no scheduled time of its own
  };
  uint64_t index = 0;         // edges of the schedule before this one, missed ones included
  int64_t scheduledNs = 0;    // when the schedule wanted it
  int64_t writeStartNs = 0;   // when the write to the line began
  int64_t writeReturnNs = 0;  // when the write returned: the line has changed by then
  uint64_t missedBefore = 0;  // edges given up just before this one (the host stalled)
  bool rts = false;
  bool dtr = true;
  Kind kind = Kind::Scheduled;

  // How late the line changed: the error of this edge.
  int64_t errorNs() const { return writeReturnNs - scheduledNs; }
  int64_t writeDurationNs() const { return writeReturnNs - writeStartNs; }
};

class EdgeRing {
 public:
  // capacity is rounded up to a power of two.
  explicit EdgeRing(size_t capacity = size_t{1} << 17);

  // Timing thread only. False when the reader has fallen a whole ring behind; the record is
  // dropped and counted.
  bool Push(const EdgeRecord& record);
  // Reader thread only. Calls visit for each record in order; returns how many.
  template <typename Visit>
  size_t Drain(Visit&& visit) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    for (uint64_t i = tail; i != head; ++i) visit(records_[i & mask_]);
    tail_.store(head, std::memory_order_release);
    return static_cast<size_t>(head - tail);
  }
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::vector<EdgeRecord> records_;
  uint64_t mask_;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
  alignas(64) std::atomic<uint64_t> dropped_{0};
};

}  // namespace pyx::generator
