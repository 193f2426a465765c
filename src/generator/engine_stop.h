#pragma once
// Stopping the engine from the screen's or the script's thread in a bounded time: a driver that
// holds the timing thread inside a write must not hold up Esc or SIGTERM with it.

#include <functional>

#include "generator/edge_clock.h"
#include "generator/pulse_engine.h"
#include "platform/services/clock.h"

namespace pyx::generator {

// Esc and the stopping signals are seen within a poll of 10 ms; with this wait on top, a stop
// ends the run within 100 ms of the request whatever the driver does.
inline constexpr int64_t kEngineStopWaitNs = 50 * kNanosPerMilli;

// Asks the engine to stop (it may have finished already) and waits for it, calling whileWaiting
// every millisecond (to empty its ring). False when it has not finished by kEngineStopWaitNs:
// the timing thread is still in the line's driver, the final write has not been made, and the
// thread can only be left behind; the engine, the line and the ring must then outlive it.
bool StopEngine(PulseEngine& engine, EdgeClock& clock, const std::function<void()>& whileWaiting);

}  // namespace pyx::generator
