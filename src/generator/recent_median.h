#pragma once
// The median of the last few durations measured, so that one slow call (a busy USB bus) does
// not move the edges after it; and the longest of them, for a call that must be over in time.
// No allocation: fit for the timing thread.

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
    longest_ = *std::max_element(recent_.begin(), recent_.begin() + held);
  }
  int64_t median() const { return median_; }  // 0 before the first
  int64_t longest() const { return longest_; }

 private:
  std::array<int64_t, 16> recent_{};
  size_t count_ = 0;
  int64_t median_ = 0;
  int64_t longest_ = 0;
};

}  // namespace pyx::generator
