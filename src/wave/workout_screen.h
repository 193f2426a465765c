#pragma once
// The Workout's screen: the window with the wave diagram and the prompt, and the two notices.

#include "platform/pc/console.h"

namespace pyx {

// The two notice boxes, drawn over the prompt in white on red.
enum class WorkoutNotice { PortOff, Running };

// The mode indicator, the window, the diagram, the legend and the "<Enter>" prompt. The mode
// indicator sets only its foreground, so it shows on whatever background was left before.
void DrawWorkoutScreen(Console& console);
// Takes the Workout window off again, back to the desktop pattern.
void EraseWorkoutScreen(Console& console);
void DrawWorkoutNotice(Console& console, WorkoutNotice notice);

}  // namespace pyx
