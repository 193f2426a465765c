#pragma once
// The trace of the lines a run drives, as the run that writes it sees it: emptied while the
// run goes on, cut short at its end, completed once, and what it lost counted.

#include <cstdint>
#include <optional>

namespace pyx {

class LineTrace {
 public:
  virtual ~LineTrace() = default;
  // Writes the changes buffered since the last call; from any thread but the one that sets
  // the lines. Raises the file's ErrorCode the first time the trace fails.
  virtual void DrainTrace() = 0;
  // The run is ending: a drain waiting for a reader that takes nothing gives up within a
  // bounded time. From any thread.
  virtual void RunEnding() = 0;
  // Completes the trace, its end stamped at endNs (nullopt: now). The lines are set no more.
  virtual void FinishTrace(std::optional<int64_t> endNs) = 0;
  // Changes not in the trace so far, counted as they happen.
  virtual uint64_t traceChangesLost() const = 0;
};

}  // namespace pyx
