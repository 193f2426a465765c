#pragma once
// The figures of one account of the line's echoes, gathered as the matcher pairs them: the
// delays of each direction, the edges lost, the extra changes, the widths as they came back
// and the stamps' uncertainty; in fixed memory however long the run.

#include <cstdint>
#include <optional>

#include "generator/echo_figures.h"
#include "generator/run_summary.h"

namespace pyx::generator {

// Durations of either sign, each to 0.2 % as ErrorHistogram keeps them.
class SignedHistogram {
 public:
  void Add(int64_t ns);
  uint64_t count() const { return below_.count() + above_.count(); }
  // Nearest rank; none while empty.
  std::optional<int64_t> Percentile(double fraction) const;
  std::optional<int64_t> max() const;

 private:
  std::optional<int64_t> AtRank(uint64_t rank) const;
  ErrorHistogram below_;  // the magnitudes of the negative ones
  ErrorHistogram above_;
};

class EchoStatistics {
 public:
  // An output edge (rising or falling) came back after delayNs; the change's stamp and the
  // edge's write together leave it uncertain by uncertaintyNs.
  void Echo(bool rise, int64_t delayNs, int64_t uncertaintyNs);
  void Lost(bool rise) { ++(rise ? rises_ : falls_).lost; }
  void Extra(uint64_t changes) { extra_ += changes; }
  // From an edge that came back to the next one that came back too: how much longer the
  // output's level between them came back (the later delay less the earlier).
  void WidthChange(bool highTime, int64_t ns) { (highTime ? highChange_ : lowChange_).Add(ns); }

  uint64_t back() const { return rises_.delays.count() + falls_.delays.count(); }
  // What does not fit this account: the edges lost and the extra changes.
  uint64_t misfits() const { return rises_.lost + falls_.lost + extra_; }
  // The delays' medians, added: the shorter of two accounts that fit as well is the one.
  int64_t MedianDelaysNs() const;
  EchoFigures Figures(ModemInput input, Polarity polarity, int64_t clockResolutionNs) const;

 private:
  struct Direction {
    uint64_t lost = 0;
    SignedHistogram delays;
  };
  static EdgeEchoFigures FiguresOf(const Direction& direction);
  Direction rises_, falls_;
  uint64_t extra_ = 0;
  SignedHistogram highChange_, lowChange_;
  ErrorHistogram uncertainty_;
};

}  // namespace pyx::generator
