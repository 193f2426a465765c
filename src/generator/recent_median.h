#pragma once
// The median of the last few durations measured, so that one slow call (a busy USB bus) does
// not move the edges after it. No allocation: fit for the timing thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace pyx::generator {

class RecentMedian {
 public:
  void Add(int64_t durationNs) {
    recent_[count_++ % recent_.size()] = durationNs;
    const size_t held = std::min(count_, recent_.size());
    auto sorted = recent_;
    std::nth_element(sorted.begin(), sorted.begin() + held / 2, sorted.begin() + held);
    median_ = sorted[held / 2];
  }
  int64_t median() const { return median_; }  // 0 before the first

 private:
  std::array<int64_t, 16> recent_{};
  size_t count_ = 0;
  int64_t median_ = 0;
};

}  // namespace pyx::generator
