#pragma once
// The changes of one line on their way from the thread that sets it to the trace writer:
// a ring with one writer and one reader and no lock. A full ring drops the change and counts
// it rather than make a real-time writer wait.

#include <cstddef>
#include <cstdint>

#include "platform/spsc_ring.h"

namespace pyx {

struct LineChange {
  int64_t timeNs = 0;  // monotonic clock, when the write returned
  bool dtr = false;
  bool rts = false;
};

class ChangeLog : public SpscRing<LineChange> {
 public:
  explicit ChangeLog(size_t capacity = size_t{1} << 16) : SpscRing(capacity) {}
};

}  // namespace pyx
