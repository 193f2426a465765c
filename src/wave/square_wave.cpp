#include "wave/square_wave.h"

#include <string>
#include <string_view>

#include "platform/keys.h"
#include "shell/run_control.h"

namespace pyx {
namespace {

constexpr std::string_view kLowTick = "o2 t180 l20 b";
constexpr std::string_view kHighTick = "o3 t180 l20 b";
constexpr int kFloorBeepHz = 300;
constexpr int kFloorBeepTicks = 1;

// Polls the keyboard limit + 1 times, one poll at the end of each slot. The deadlines are
// counted from the start, so a late wake-up shortens the next slot instead of adding up.
// A speed key changes WorkoutDelay and ends the half period at once; Esc restarts at once.
void RunHalfPeriod(Context& context, int64_t& workoutDelay, int64_t startNs) {
  static const std::string esc(1, static_cast<char>(key::Esc));
  static const std::string pgUp = ExtendedKeyText(key::PgUp);
  static const std::string pgDn = ExtendedKeyText(key::PgDn);

  const int64_t limit = workoutDelay;
  for (int64_t count = 0; count <= limit; ++count) {
    context.clock.SleepUntil(startNs + (count + 1) * kWorkoutPollNs);
    const std::string key = context.keyboard.PollKey();
    if (key == pgUp) {
      workoutDelay -= kWorkoutDelayStep;
      if (workoutDelay <= 0) {
        workoutDelay = 0;
        context.sound.Tone(kFloorBeepHz, kFloorBeepTicks);
      }
      return;
    }
    if (key == pgDn) {
      workoutDelay += kWorkoutDelayStep;
      return;
    }
    if (key == esc) RestartProgram();
  }
}

}  // namespace

// Each half period is counted from just before its write, so the write's own time (a system
// call on a device, the trace on a simulated line) does not lengthen the wave.
void RunSquareWave(Context& context, uint16_t modemControlAddress) {
  int64_t workoutDelay = kWorkoutDelayStart;
  for (;;) {
    int64_t startNs = context.clock.NowNs();
    context.ports.WriteByte(modemControlAddress, kLowHalfValue);
    RunHalfPeriod(context, workoutDelay, startNs);
    context.sound.PlayTune(kLowTick);
    startNs = context.clock.NowNs();
    context.ports.WriteByte(modemControlAddress, kHighHalfValue);
    RunHalfPeriod(context, workoutDelay, startNs);
    context.sound.PlayTune(kHighTick);
  }
}

}  // namespace pyx
