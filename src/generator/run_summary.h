#pragma once
// What a run without the screen prints at its end: the pulses and edges made, the edges
// missed, the edge errors over the whole run, and how long it ran; what the system gave the
// timing thread; the records the ring dropped, whether the line could follow, how the final
// write went and which output carried the wave; as one line or one JSON object.

#include <vector>
#include <cstdint>
#include <string>

#include <optional>

#include "generator/echo_figures.h"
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
  // The rank-th smallest (from 1), to the bucket's width; the largest for the last rank.
  int64_t AtRank(uint64_t rank) const;
  int64_t max() const { return max_; }
  // The width of the bucket that holds value: how far below it a figure may be.
  static int64_t StepAt(int64_t value);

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
  // The engine's own counts: a full ring drops records, the engine counts them all.
  uint64_t pulses = 0;
  uint64_t edges = 0;
  uint64_t missed = 0;
  ErrorHistogram errors;     // over the records kept, errors.count() of them
  int64_t firstEdgeNs = -1;  // when the line first changed; -1: not yet
  int64_t endNs = -1;        // when the run ended
  // What the system gave the timing thread, as the engine had it at the end.
  bool realTimeAllowed = false;
  bool realTime = false;  // the last half periods were timed under real-time scheduling
  bool memoryLocked = false;
  int usableCpus = 0;
  bool spinCapped = false;  // one CPU: the engine spun at most half of the time
  bool lineCouldNotFollow = false;  // the line's writes were slower than a half period
  FinalWrite finalWrite = FinalWrite::Pending;
  WaveLine line = WaveLine::Rts;  // the output the wave was on
  // --measure: what came back on the input; none without it.
  std::optional<EchoFigures> measurement;

  // The engine's own account of the system it ran on.
  void TakeRights(const EngineStatus& status);
  // The engine's own account of the run at its end: its counts, its first edge and its end,
  // the line, and the rights.
  void TakeEngineAccount(const EngineStatus& status);

  // Takes in one record of the engine's ring, for the edge errors.
  void Add(const EdgeRecord& record);
  // From the first edge to the end.
  double seconds() const;
  // Edges whose records the ring dropped: their errors are not in the figures.
  uint64_t droppedEdges() const { return edges > errors.count() ? edges - errors.count() : 0; }
};

// pulses=50 edges=100 missed=0 p50_us=0.8 p99_us=3.1 max_us=5.2 seconds=0.075000
//   realtime=yes memory_locked=yes cpus=4 spin_capped=no dropped=0 percentiles_over=100
//   line_follows=yes final_write=done line=rts
// (one line); realtime is yes, no (allowed, but the half periods are spun through under
// ordinary scheduling) or refused; percentiles_over is how many edges p50, p99 and max are
// over (the edges less the dropped ones, whose records a full ring dropped); final_write is
// done, failed or skipped; line is the output that carried the wave (rts, dtr or pair). A run
// that measured an input goes on (echo_figures.h):
//   measured=cts polarity=follows rises_back=100 rises_lost=0 falls_back=100 falls_lost=0
//   extra=0 rise_p50_us=120.0 rise_p99_us=120.1 rise_max_us=120.3 fall_p50_us=... fall_p99_us=
//   fall_max_us= high_change_us=0.0 low_change_us=0.0 resolution_us=0.128
// polarity is follows, inverted or unknown (nothing came back); a figure with nothing to be
// over (no rising edge came back, say) is none, and so is the resolution then.
std::string SummaryLine(const RunSummary& summary);
// {"pulses":50,"edges":100,"missed":0,"p50_us":0.8,"p99_us":3.1,"max_us":5.2,"seconds":0.075,
//  "realtime":"yes","memory_locked":true,"cpus":4,"spin_capped":false,"dropped":0,
//  "percentiles_over":100,"line_follows":true,"final_write":"done","line":"rts"}
// and, measuring, one more field, an object of the line's fields with the input as "input":
//   "measurement":{"input":"cts","polarity":"follows","rises_back":100,...,"resolution_us":0.128}
// a figure with nothing to be over null.
std::string SummaryJson(const RunSummary& summary);

}  // namespace pyx::generator
