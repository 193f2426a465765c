#pragma once
// The Workout's generator loop: RTS toggled through the modem control register, DTR held on.

#include <cstdint>

#include "platform/pc/context.h"
#include "platform/services/clock.h"

namespace pyx {

// Each poll of a half period is paced to this slot on the clock, so a half period of limit L
// lasts (L + 1) slots before its tick, whatever the machine.
inline constexpr int64_t kWorkoutPollNs = 100 * kNanosPerMicro;
// A sleep of a millisecond or more wakes late on a virtual machine (80 to 250 us measured, against
// some 16 us for a 100 us sleep), and that lateness would stay in the half period. So the
// half period's last millisecond is waited out a slot at a time, as short sleeps.
inline constexpr int64_t kWorkoutTailSlots = 10;
inline constexpr int64_t kWorkoutDelayStart = 2000;
inline constexpr int64_t kWorkoutDelayStep = 50;

// Modem control register values: bit 0 DTR, bit 1 RTS; OUT1, OUT2 and loopback stay 0.
inline constexpr uint8_t kLowHalfValue = 1;   // DTR on, RTS off: the line at its negative level
inline constexpr uint8_t kHighHalfValue = 3;  // DTR on, RTS on: the positive level

// Runs the wave on the register at this address from WorkoutDelay 2000 and the low half. Never
// returns: Esc restarts the program at once, leaving the register at its last value.
[[noreturn]] void RunSquareWave(Context& context, uint16_t modemControlAddress);

}  // namespace pyx
