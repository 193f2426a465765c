#pragma once
// A pulse train as the user described it: t1 high, t2 low, in microseconds, on a port.

namespace pyx {

struct PulseDescription {
  double t1 = 0;  // pulse duration, µs, as typed
  double t2 = 0;  // inter-pulse time, µs, as typed
  int port = 0;   // 1-4
};

}  // namespace pyx
