/*
 * Requests the stop, then polls for completion against a deadline fixed once at the start.
 */
#include "generator/engine_stop.h"

#include <algorithm>

namespace pyx::generator {

bool StopEngine(PulseEngine& engine, EdgeClock& clock, const std::function<void()>& whileWaiting) {
  engine.Stop();
  const int64_t giveUpNs = clock.NowNs() + kEngineStopWaitNs;
  while (!engine.status().finished) {
    if (clock.NowNs() >= giveUpNs) return false;
    if (whileWaiting) whileWaiting();
    // The last sleep is cut short so it does not aim past the deadline.
    clock.SleepUntil(std::min(giveUpNs, clock.NowNs() + kNanosPerMilli));
  }
  return true;
}

}  // namespace pyx::generator
