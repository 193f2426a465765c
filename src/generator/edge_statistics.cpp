/*
 * Computes nearest-rank percentiles by partial selection instead of a full sort, and keeps a
 * sliding window of recent edge errors. Add bounds the window by count, Trim bounds it by age, and
 * errors() works on a copy. The late-edge count is kept apart, so edges leaving the window do not
 * lower it.
 */
#include "generator/edge_statistics.h"

#include <algorithm>
#include <cmath>

namespace pyx::generator {
namespace {

int64_t Rank(std::vector<int64_t>& samples, double fraction) {
  // For 10 samples, 0.5 gives rank 5, index 4, and 0.99 gives rank 10, index 9.
  const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
  const size_t index = std::clamp<size_t>(rank, 1, samples.size()) - 1;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index),
                   samples.end());
  return samples[index];
}

}  // namespace

Percentiles PercentilesOf(std::vector<int64_t>& samples) {
  Percentiles result;
  result.count = samples.size();
  if (samples.empty()) return result;
  result.p50 = Rank(samples, 0.5);
  result.p99 = Rank(samples, 0.99);
  result.p999 = Rank(samples, 0.999);
  result.max = *std::max_element(samples.begin(), samples.end());
  return result;
}

void RecentEdges::Add(const EdgeRecord& record) {
  if (record.kind != EdgeRecord::Kind::Scheduled) return;
  samples_.push_back({record.writeReturnNs, record.errorNs()});
  if (samples_.size() > maxSamples_) samples_.pop_front();
  if (record.errorNs() > kLateEdgeNs) ++lateEdges_;
}

// Stops at the first edge young enough, so it relies on edges being added in time order.
void RecentEdges::Trim(int64_t nowNs) {
  while (!samples_.empty() && samples_.front().atNs < nowNs - windowNs_) samples_.pop_front();
}

Percentiles RecentEdges::errors() const {
  std::vector<int64_t> errors;
  errors.reserve(samples_.size());
  for (const Sample& sample : samples_) errors.push_back(sample.errorNs);
  return PercentilesOf(errors);
}

}  // namespace pyx::generator
