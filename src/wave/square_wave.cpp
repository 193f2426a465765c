#include "wave/square_wave.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/services/keys.h"
#include "toolkit/run_control.h"

namespace pyx {
namespace {

constexpr std::string_view kLowTick = "o2 t180 l20 b";
constexpr std::string_view kHighTick = "o3 t180 l20 b";
constexpr int kFloorBeepHz = 300;
constexpr int kFloorBeepTicks = 1;

// A half period of limit L is L + 1 slots of 100 us, counted from its start. The thread sleeps
// in one wait for a key until the half period's last slots, which it waits out one at a time. A
// key is acted on at the end of the slot it came in, and never two at one slot end: that is
// when a poll at the end of every slot took it, and a key's effect stays on that grid. The
// deadlines are counted from the start, so a late wake-up shortens what is left instead of
// adding up. A speed key changes WorkoutDelay and ends the half period at once; Esc restarts at
// once.
void RunHalfPeriod(Context& context, int64_t& workoutDelay, int64_t startNs) {
  const int64_t lastSlot = workoutDelay + 1;
  const int64_t endNs = startNs + lastSlot * kWorkoutPollNs;
  // slot: the first slot at whose end the next key can be acted on.
  for (int64_t slot = 1; slot <= lastSlot;) {
    const int64_t wakeSlot = std::max(slot, lastSlot - kWorkoutTailSlots);
    const std::optional<PcKey> key =
        context.keyboard.WaitForKeyUntil(startNs + wakeSlot * kWorkoutPollNs);
    if (!key) {
      slot = wakeSlot + 1;
      continue;
    }
    // A key read late, past the half period's end, was there for the last slot's poll too.
    const int64_t cameIn = (context.clock.NowNs() - startNs + kWorkoutPollNs - 1) / kWorkoutPollNs;
    slot = std::max(slot, std::min(cameIn, lastSlot));
    context.clock.SleepUntil(startNs + slot * kWorkoutPollNs);
    ++slot;
    if (*key == PcKey::Extended(key::PgUp)) {
      workoutDelay -= kWorkoutDelayStep;
      if (workoutDelay <= 0) {
        workoutDelay = 0;
        context.sound.Tone(kFloorBeepHz, kFloorBeepTicks);
      }
      return;
    }
    if (*key == PcKey::Extended(key::PgDn)) {
      workoutDelay += kWorkoutDelayStep;
      return;
    }
    if (*key == PcKey::Char(key::Esc)) RestartProgram();
  }
  context.clock.SleepUntil(endNs);
}

}  // namespace

// Each half period is counted from just before its write, so the write's own time (a system
// call on a device, the trace on a simulated line) does not lengthen the wave. The first write
// opens a device line, which takes milliseconds on a USB adapter: the first half period is
// counted from when it has returned, so the open does not shorten it either.
void RunSquareWave(Context& context, uint16_t modemControlAddress) {
  int64_t workoutDelay = kWorkoutDelayStart;
  context.ports.WriteByte(modemControlAddress, kLowHalfValue);
  int64_t startNs = context.clock.NowNs();
  for (;;) {
    RunHalfPeriod(context, workoutDelay, startNs);
    context.sound.PlayTune(kLowTick);
    startNs = context.clock.NowNs();
    context.ports.WriteByte(modemControlAddress, kHighHalfValue);
    RunHalfPeriod(context, workoutDelay, startNs);
    context.sound.PlayTune(kHighTick);
    startNs = context.clock.NowNs();
    context.ports.WriteByte(modemControlAddress, kLowHalfValue);
  }
}

}  // namespace pyx
