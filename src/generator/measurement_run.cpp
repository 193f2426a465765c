/*
 * Feeds ring changes into the matcher and, after the last edge, keeps draining until no edge
 * waits, the thread ends or time runs out.
 */
#include "generator/measurement_run.h"

#include <algorithm>

namespace pyx::generator {

MeasurementRun::MeasurementRun(MeasuringThread& thread, ModemInput input,
                               const InputLevels& levelsBefore, int64_t clockResolutionNs,
                               WaveLine line)
    : thread_(thread),
      measurement_(input, levelsBefore, clockResolutionNs, line, thread.reportIntervalNs()) {}

size_t MeasurementRun::DrainChanges() {
  return thread_.Drain([this](const InputChange& change) { measurement_.AddChange(change); });
}

bool MeasurementRun::End(EdgeClock& clock) {
  DrainChanges();
  measurement_.EdgesComplete();
  // A longest delay of 30 ms gives 60 ms, raised to 100 ms; 200 ms gives 400 ms; 700 ms is cut to
  // 1 s.
  const int64_t waitNs = measurement_.anyBack()
                             ? std::clamp(2 * measurement_.longestDelayNs(), kShortestEchoWaitNs,
                                          kLongestEchoWaitNs)
                             : kShortestEchoWaitNs;
  const int64_t endNs = clock.NowNs();
  int64_t untilNs = endNs + waitNs;
  while (measurement_.edgesWaiting() && !thread_.ended()) {
    const int64_t nowNs = clock.NowNs();
    if (nowNs >= untilNs) break;
    clock.SleepUntil(std::min(untilNs, nowNs + kNanosPerMilli));
    // The inner max keeps a new change from bringing the deadline forward; the outer min holds it
    // to the longest wait counted from endNs.
    if (DrainChanges() > 0)
      untilNs = std::min(std::max(untilNs, clock.NowNs() + waitNs), endNs + kLongestEchoWaitNs);
    measurement_.EdgesComplete();
  }
  const bool joined = thread_.Stop();
  // Changes pushed between the last drain and the thread's end are still in the ring, and must
  // reach the matcher before Finish.
  DrainChanges();
  measurement_.Finish();
  return joined;
}

}  // namespace pyx::generator
