#pragma once
// Runs the Workout on the fake platform until it leaves, the way the top-level loop would catch it.

#include <optional>

#include "platform/pc/pc_colours.h"
#include "platform/services/keys.h"
#include "toolkit/run_control.h"
#include "shell/run_state.h"
#include "shell/startup.h"
#include "support/test_platform.h"
#include "toolkit/draw_window.h"
#include "wave/workout.h"

namespace pyx::test {

enum class Ending { Restart, Menu, ScriptUsedUp };

struct Leaving {
  Ending ending;
  std::optional<PcKey> pendingKey;  // for Menu
};

inline Leaving RunWorkout(TestPlatform& platform, const PortTable& table, int port) {
  try {
    Workout(platform.context, table, port);
  } catch (const RestartRequest&) {
    return {Ending::Restart, std::nullopt};
  } catch (const MainMenuRequest& request) {
    return {Ending::Menu, request.pendingKey};
  } catch (const ScriptExhausted&) {
    return {Ending::ScriptUsedUp, std::nullopt};
  }
  return {Ending::ScriptUsedUp, std::nullopt};  // Workout never returns
}

// The main screen with the Workout pull-down open and its highlight colour (black on light
// green) left current, as the menu dispatch leaves it.
inline void OpenWorkoutPullDown(TestPlatform& platform) {
  RunState run;
  StartUpSequence(platform.context, run);
  DrawWindow(platform.console, 2, 19, 14, 4, colour::LightGreen, kWindowDraw);
  platform.console.Colour(colour::Black, colour::LightGreen);
}

}  // namespace pyx::test
