#pragma once
// Where the line's changes are written down (PYX_TRACE). Fed from the edge ring on the screen's
// thread, so that no file is written on the timing thread.

#include <cstdint>

namespace pyx::generator {

class LineTrace {
 public:
  virtual ~LineTrace() = default;
  virtual void Record(int64_t timeNs, bool dtr, bool rts) = 0;
};

}  // namespace pyx::generator
