#pragma once
// The measurement of one input against the output's edges, on the reader's thread: both
// accounts of the device (it follows the output, or inverts it) are kept, and the figures are
// those of the one that fits: fewer edges lost and changes extra, or, as well, the shorter
// delays. Nothing back at all: polarity unknown, no figures.

#include <cstdint>

#include "generator/echo_figures.h"
#include "generator/echo_matcher.h"
#include "generator/edge_ring.h"
#include "generator/wave_line.h"
#include "platform/services/modem_inputs.h"

namespace pyx::generator {

class InputMeasurement {
 public:
  // levelsBefore: the inputs before the first change (the watch's Levels()); clockResolutionNs:
  // the finest step of the clock the stamps are on; line: the output the wave is on;
  // reportIntervalNs: how often the line's path reports its inputs at best (the watch's).
  InputMeasurement(ModemInput input, const InputLevels& levelsBefore, int64_t clockResolutionNs = 1,
                   WaveLine line = WaveLine::Rts, int64_t reportIntervalNs = 0);

  // The engine's records in their order; the final write is an edge only when it changed
  // the level.
  void AddEdge(const EdgeRecord& record);
  // The watch's changes in their order; those of the other inputs alone are passed over.
  void AddChange(const InputChange& change);
  // The engine has ended and its last records are in.
  void EdgesComplete();
  // The wait for the last echoes is over.
  void Finish();

  // With nothing back, the resolution is still stated: the best the line could give, its
  // report interval and its writes' width (the 99th percentile), so that a run whose inputs
  // never answer says at what resolution it would have seen them.
  EchoFigures Figures() const;
  // The longest delay seen so far in either account, for how long to wait for the last ones.
  int64_t longestDelayNs() const;
  // Whether any output edge is still waiting for its echo in the account that fits.
  bool edgesWaiting() const;
  bool anyBack() const;

 private:
  const EchoMatcher& Fitting() const;
  const ModemInput input_;
  const int64_t clockResolutionNs_;
  const WaveLine line_;
  const int64_t reportIntervalNs_;
  SignedHistogram writes_;  // how long the line's writes took
  EchoMatcher follows_;
  EchoMatcher inverted_;
};

// Where the engine's records put the train: the level of the output that carries it (RTS for a
// pair, whose DTR is its inverse).
OutputEdge OutputEdgeOf(const EdgeRecord& record, WaveLine line);

}  // namespace pyx::generator
