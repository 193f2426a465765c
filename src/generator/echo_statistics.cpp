/*
 * Splits signed durations into two magnitude histograms, one for negatives and one for zero and
 * above, and reads ranks across both as one ascending sequence. Echoes and width changes are
 * gathered per direction. Figures then reads them without altering anything, so it can be called
 * at any point in a run.
 */
#include "generator/echo_statistics.h"

#include <algorithm>
#include <cmath>

namespace pyx::generator {

void SignedHistogram::Add(int64_t ns) {
  if (ns < 0) {
    below_.Add(-ns);
  } else {
    above_.Add(ns);
  }
}

std::optional<int64_t> SignedHistogram::AtRank(uint64_t rank) const {
  if (count() == 0) return std::nullopt;
  // A fraction of 0 asks for rank 0 and gets the lowest value. With -5, -2 and 3 held, rank 1
  // reads the second magnitude of below_, giving -5, and rank 3 reads the first of above_, giving
  // 3.
  rank = std::clamp<uint64_t>(rank, 1, count());
  // The negative ones first, the largest magnitude lowest.
  if (rank <= below_.count()) return -below_.AtRank(below_.count() - rank + 1);
  return above_.AtRank(rank - below_.count());
}

std::optional<int64_t> SignedHistogram::Percentile(double fraction) const {
  return AtRank(static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(count()))));
}

std::optional<int64_t> SignedHistogram::max() const { return AtRank(count()); }

void EchoStatistics::Echo(bool rise, int64_t delayNs, int64_t uncertaintyNs) {
  (rise ? rises_ : falls_).delays.Add(delayNs);
  uncertainty_.Add(uncertaintyNs);
}

// A direction with no echoes adds 0, so one direction alone still gives a sum.
int64_t EchoStatistics::MedianDelaysNs() const {
  return rises_.delays.Percentile(0.5).value_or(0) + falls_.delays.Percentile(0.5).value_or(0);
}

EdgeEchoFigures EchoStatistics::FiguresOf(const Direction& direction) {
  EdgeEchoFigures figures;
  figures.back = direction.delays.count();
  figures.lost = direction.lost;
  figures.p50Ns = direction.delays.Percentile(0.5);
  figures.p99Ns = direction.delays.Percentile(0.99);
  figures.maxNs = direction.delays.max();
  return figures;
}

EchoFigures EchoStatistics::Figures(ModemInput input, Polarity polarity,
                                    int64_t clockResolutionNs) const {
  EchoFigures figures;
  figures.input = input;
  figures.polarity = polarity;
  figures.rises = FiguresOf(rises_);
  figures.falls = FiguresOf(falls_);
  figures.extra = extra_;
  figures.highChangeNs = highChange_.Percentile(0.5);
  figures.lowChangeNs = lowChange_.Percentile(0.5);
  // The figures' own step counts too: a delay is kept to 0.2 % of itself.
  if (uncertainty_.count() > 0) {
    int64_t step = 1;
    for (const EdgeEchoFigures* direction : {&figures.rises, &figures.falls})
      if (direction->p50Ns) step = std::max(step, ErrorHistogram::StepAt(*direction->p50Ns));
    // The coarsest of the three limits wins; with no echo yet, the field keeps its default.
    figures.resolutionNs = std::max({uncertainty_.Percentile(0.99), clockResolutionNs, step});
  }
  return figures;
}

}  // namespace pyx::generator
