#pragma once
// A trace of the lines in memory: counts its drains and how it was ended, loses as many
// changes as the test says, and can be told to fail its drains as a trace whose file broke.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/line_trace.h"
#include "platform/services/error_code.h"

namespace pyx {

class FakeLineTrace : public LineTrace {
 public:
  void DrainTrace() override {
    ++drains;
    if (!failure.empty()) throw ErrorCode(error::kDeviceIoError, failure);
  }
  void RunEnding() override { ++endings; }
  void FinishTrace(std::optional<int64_t> endNs) override {
    std::lock_guard lock(mutex_);
    finishes.push_back(endNs);
  }
  uint64_t traceChangesLost() const override { return lost; }

  std::atomic<int> drains{0};
  std::atomic<int> endings{0};    // RunEnding calls
  std::atomic<uint64_t> lost{0};  // what traceChangesLost says
  std::string failure;            // set before the run: every drain fails with it
  std::vector<std::optional<int64_t>> finishes;  // each FinishTrace's end, in order

 private:
  std::mutex mutex_;
};

}  // namespace pyx
