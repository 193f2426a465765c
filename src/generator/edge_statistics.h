#pragma once
// Figures over measured edges: percentiles of their errors, and the window of the last second
// that the status block shows.

#include <cstdint>
#include <deque>
#include <vector>

#include "generator/edge_ring.h"
#include "platform/services/clock.h"

namespace pyx::generator {

struct Percentiles {
  size_t count = 0;
  int64_t p50 = 0;
  int64_t p99 = 0;
  int64_t p999 = 0;
  int64_t max = 0;
};

// Nearest-rank percentiles; the samples are reordered.
Percentiles PercentilesOf(std::vector<int64_t>& samples);

// An edge whose line changed more than this after its time counts as late.
inline constexpr int64_t kLateEdgeNs = 10 * kNanosPerMicro;

// The edges of the last second, or its last maxSamples edges when there are more: at 1 µs half
// periods a whole second would take the screen's thread longer to sort than to show.
class RecentEdges {
 public:
  explicit RecentEdges(int64_t windowNs = kNanosPerSecond, size_t maxSamples = size_t{1} << 18)
      : windowNs_(windowNs), maxSamples_(maxSamples) {}

  void Add(const EdgeRecord& record);
  // Forgets the edges older than the window before nowNs.
  void Trim(int64_t nowNs);

  Percentiles errors() const;
  // Late edges since the start, the window aside.
  uint64_t lateEdges() const { return lateEdges_; }

 private:
  struct Sample {
    int64_t atNs;
    int64_t errorNs;
  };
  int64_t windowNs_;
  size_t maxSamples_;
  std::deque<Sample> samples_;
  uint64_t lateEdges_ = 0;
};

}  // namespace pyx::generator
