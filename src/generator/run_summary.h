#pragma once
// What a run without the screen prints at its end: the pulses and edges made, the edges
// missed, the edge errors over the whole run, and how long it ran; as one line or one JSON
// object.

#include <vector>
#include <cstdint>
#include <string>

#include "generator/edge_ring.h"
#include "generator/pulse_engine.h"

namespace pyx::generator {

// Edge errors over a run of any length in fixed memory: exact below 1024 ns, above that in
// buckets 1/512 of their value wide, so a percentile is off by at most 0.2 %.
class ErrorHistogram {
 public:
  void Add(int64_t errorNs);
  uint64_t count() const { return count_; }
  // Nearest rank, as PercentilesOf reckons it; 0 for an empty histogram. An edge early (a
  // negative error) counts as 0.
  int64_t Percentile(double fraction) const;
  int64_t max() const { return max_; }

 private:
  static constexpr int kExactBits = 10;
  static constexpr int kSubBuckets = 1 << (kExactBits - 1);  // per power of two above 1024
  static constexpr int kBuckets = (1 << kExactBits) + (63 - kExactBits + 1) * kSubBuckets;
  static size_t BucketOf(uint64_t value);
  static int64_t LowestIn(size_t bucket);
  std::vector<uint64_t> counts_ = std::vector<uint64_t>(kBuckets);
  uint64_t count_ = 0;
  int64_t max_ = 0;
};

struct RunSummary {
  uint64_t pulses = 0;
  uint64_t edges = 0;
  uint64_t missed = 0;
  ErrorHistogram errors;
  int64_t firstEdgeNs = -1;  // when the line first changed; -1: not yet
  int64_t endNs = -1;        // when the line was put to -12 V at the end
  uint64_t dropped = 0;      // records the ring dropped: their errors are not in the figures
  // What the system gave the timing thread, as the engine had it at the end.
  bool realTimeAllowed = false;
  bool realTime = false;  // the last half periods were timed under real-time scheduling
  bool memoryLocked = false;
  int usableCpus = 0;
  bool spinCapped = false;  // one CPU: the engine spun at most half of the time

  // The engine's own account of the system it ran on.
  void TakeRights(const EngineStatus& status);

  // Takes in one record of the engine's ring. The counts are the engine's own at the end (a
  // full ring drops records); these keep them until then.
  void Add(const EdgeRecord& record);
  // From the first edge to the end.
  double seconds() const;
};

// pulses=50 edges=100 missed=0 p50_us=0.8 p99_us=3.1 max_us=5.2 seconds=0.075000
//   realtime=yes memory_locked=yes cpus=4 spin_capped=no
// (one line); realtime is yes, no (allowed, but the half periods are spun through under
// ordinary scheduling) or refused.
std::string SummaryLine(const RunSummary& summary);
// {"pulses":50,"edges":100,"missed":0,"p50_us":0.8,"p99_us":3.1,"max_us":5.2,"seconds":0.075,
//  "realtime":"yes","memory_locked":true,"cpus":4,"spin_capped":false}
std::string SummaryJson(const RunSummary& summary);

}  // namespace pyx::generator
