#pragma once
// Every edge the engine writes, handed from the timing thread to its readers (screen, trace,
// benchmark) without a lock: one writer, one reader, and a full ring drops rather than waits.

#include <cstddef>
#include <cstdint>

#include "platform/services/spsc_ring.h"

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

class EdgeRing : public SpscRing<EdgeRecord> {
 public:
  explicit EdgeRing(size_t capacity = size_t{1} << 17) : SpscRing(capacity) {}
};

}  // namespace pyx::generator
