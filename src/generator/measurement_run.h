#pragma once
// The measurement as the reader's loop runs it: the engine's edges and the measuring thread's
// changes into the matcher while the train runs, then, once the engine has ended, a bounded
// wait for the last echoes, and the measuring thread stopped.

#include <cstdint>
#include <string>

#include "generator/echo_figures.h"
#include "generator/edge_clock.h"
#include "generator/input_measurement.h"
#include "generator/measuring_thread.h"

namespace pyx::generator {

// After the engine's end, the last echoes are waited for twice the longest delay seen, within
// these bounds; nothing back at all, the shortest. The shortest is long enough for a measuring
// thread that a busy machine keeps waiting to be run, and every change that comes in meanwhile
// starts the wait again (up to the longest in all): a change that is late to arrive is not an
// edge lost.
inline constexpr int64_t kShortestEchoWaitNs = 100 * kNanosPerMilli;
inline constexpr int64_t kLongestEchoWaitNs = 1 * kNanosPerSecond;

class MeasurementRun {
 public:
  MeasurementRun(MeasuringThread& thread, ModemInput input, const InputLevels& levelsBefore,
                 int64_t clockResolutionNs = 1, WaveLine line = WaveLine::Rts);

  // One of the engine's records, as the loop drains them.
  void AddEdge(const EdgeRecord& record) { measurement_.AddEdge(record); }
  // The changes the measuring thread has handed over since the last call.
  // How many there were.
  size_t DrainChanges();
  // The measuring thread ended by itself: the driver refused to wait, or the device failed.
  bool failed() const { return thread_.failed(); }
  bool refused() const { return thread_.refused(); }
  const std::string& problem() const { return thread_.problem(); }

  // Once the engine has ended and its last records are in: waits for the last echoes
  // (draining the changes, on the loop's clock), then stops the measuring thread. False when
  // the thread had to be left behind in the driver.
  bool End(EdgeClock& clock);

  EchoFigures Figures() const { return measurement_.Figures(); }

 private:
  MeasuringThread& thread_;
  InputMeasurement measurement_;
};

// Once the engine's last records are in: the last echoes waited for, and a measuring thread
// that ended by itself into the run's outcome (either loop's): the driver's refusal of the
// wait is a start that failed (2), a failing device a run that failed (1, unless the line
// failed first).
template <typename Outcome>
void EndMeasurement(MeasurementRun* measurement, EdgeClock& clock, Outcome& outcome) {
  if (!measurement) return;
  measurement->End(clock);
  if (!measurement->failed()) return;
  if (measurement->refused()) {
    outcome.measureRefusal = measurement->problem();
    outcome.exitStatus = 2;
  } else if (outcome.failure.empty()) {
    outcome.failure = measurement->problem();
    outcome.exitStatus = 1;
  }
}

}  // namespace pyx::generator
