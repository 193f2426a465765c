#pragma once
// The changes of one line on their way from the thread that sets it to the trace writer:
// a ring with one writer and one reader and no lock. A full ring drops the change and counts
// it rather than make a real-time writer wait; the line's latest change is kept apart from the
// ring as well, so that a trace that lost changes still ends on the line's real level.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/services/modem_inputs.h"
#include "platform/services/spsc_ring.h"

namespace pyx {

struct LineChange {
  int64_t timeNs = 0;  // monotonic clock, when the write returned
  bool dtr = false;
  bool rts = false;
};

class ChangeLog : public SpscRing<LineChange> {
 public:
  explicit ChangeLog(size_t capacity = size_t{1} << 16) : SpscRing(capacity) {}

  // The writing thread only. The latest change is noted before it goes into the ring, so a
  // reader that has drained a change reads it, or a later one, as the latest.
  bool Push(const LineChange& change) {
    latest_.store(static_cast<uint64_t>(change.timeNs) << 2 | (change.dtr ? 2u : 0u) |
                      (change.rts ? 1u : 0u),
                  std::memory_order_release);
    return SpscRing::Push(change);
  }
  // The reading thread: the last change pushed, whether the ring took it or not.
  std::optional<LineChange> Latest() const {
    const uint64_t packed = latest_.load(std::memory_order_acquire);
    if (packed == kNone) return std::nullopt;
    return LineChange{static_cast<int64_t>(packed >> 2), (packed & 2) != 0, (packed & 1) != 0};
  }

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  std::atomic<uint64_t> latest_{kNone};
};

// The inputs of one line as its watch saw them, on their way from the watching thread to the
// trace writer: its levels at the start and after each change.
struct InputRecord {
  int64_t timeNs = 0;  // monotonic clock: when the change was made or seen
  InputLevels levels;
};
using InputLog = SpscRing<InputRecord>;

}  // namespace pyx
