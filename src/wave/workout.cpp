#include "wave/workout.h"

#include <string_view>

#include "platform/pc/pc_colours.h"
#include "platform/services/keys.h"
#include "toolkit/run_control.h"
#include "wave/square_wave.h"
#include "wave/workout_screen.h"

namespace pyx {
namespace {

constexpr std::string_view kPortOffTune = "o0 l6 t80 f";

}  // namespace

void Workout(Context& context, const PortTable& portTable, int port) {
  for (;;) {
    DrawWorkoutScreen(context.console);
    // The prompt waits without burning the processor; nothing runs meanwhile.
    if (context.keyboard.WaitForKey() != PcKey::Char(key::Enter)) {
      EraseWorkoutScreen(context.console);
      context.console.Colour(colour::Black);
      ReenterMainMenu(PcKey::Extended(key::AltW));
    }
    const uint16_t modemControlAddress = portTable.entry(port);
    if (modemControlAddress == 0) {
      // A port the BIOS did not report is never written.
      DrawWorkoutNotice(context.console, WorkoutNotice::PortOff);
      context.sound.PlayTune(kPortOffTune);
      // The whole key is taken, so an extended key leaves no scan code for the prompt.
      context.keyboard.WaitForKey();
      continue;
    }
    DrawWorkoutNotice(context.console, WorkoutNotice::Running);
    RunSquareWave(context, modemControlAddress);
  }
}

}  // namespace pyx
