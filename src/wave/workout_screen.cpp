/*
 * Draws the Workout's window, takes it off again, or lays a notice over its prompt. The texts and
 * their places are constants, and the functions share only the console's cursor and colours. The
 * screen is drawn first, then erased or covered by a notice; a covered prompt comes back only with
 * a full redraw.
 */
#include "wave/workout_screen.h"

#include <array>
#include <string_view>

#include "platform/pc/code_page.h"
#include "platform/pc/pc_colours.h"
#include "toolkit/draw_window.h"
#include "toolkit/placed_text.h"

namespace pyx {
namespace {

// Eleven characters from column 70, so the text ends on column 80, the screen's last.
constexpr std::string_view kModeIndicator = "   Workout ";
constexpr int kModeRow = 1, kModeColumn = 70;

constexpr WindowPlace kWindow = {5, 35, 25, 10};

// The wave as the line shows it, and the keys that change its speed; 27 columns each, so they
// fill the window's inside.
constexpr PlacedText kDiagram[] = {
    {6, 36, "     ┌─┐ ┌─┐        +12 Vcc"},
    {7, 36, "     │ │ │ │               "},
    {8, 36, "   ──┼─┼─┼─┼──────── 0     "},
    {9, 36, "     │ │ │ │               "},
    {10, 36, "     ┘ └─┘ └─       -12 Vcc"},
    {12, 36, "(PgDwn: Slower,PgUp:Faster)"},
};

constexpr PlacedText kPromptKey = {15, 40, "<Enter>"};
// Has no place of its own: it goes on where kPromptKey leaves the cursor, columns 47 to 59.
constexpr std::string_view kPromptRest = " When ready.!";

// The box takes rows 13 to 15 and columns 39 to 59, so its bottom border covers the whole prompt.
constexpr int kNoticeTop = 13, kNoticeColumn = 39;
constexpr std::array<std::string_view, 3> kPortOffRows = {
    "┌───────────────────┐",
    "│ Port is off....   │",
    "└───────────────────┘",
};
constexpr std::array<std::string_view, 3> kRunningRows = {
    "┌───────────────────┐",
    "│ Check  the port...│",
    "└───────────────────┘",
};

}  // namespace

void DrawWorkoutScreen(Console& console) {
  console.Locate(kModeRow, kModeColumn);
  console.Colour(colour::White);
  console.PrintLine(PcText(kModeIndicator));

  console.Colour(colour::Blue, colour::LightGrey);
  DrawWindow(console, kWindow.top, kWindow.left, kWindow.width, kWindow.height, colour::Blue,
             kWindowDraw);

  console.Colour(colour::Black);
  for (const PlacedText& line : kDiagram) PrintAt(console, line, true);

  console.Colour(colour::Red);
  PrintAt(console, kPromptKey);
  console.Colour(colour::Blue);
  console.PrintLine(PcText(kPromptRest));
}

void EraseWorkoutScreen(Console& console) {
  console.Colour(colour::Blue, colour::LightGrey);
  // The same kWindow as in the drawing, or parts of the window would stay behind.
  DrawWindow(console, kWindow.top, kWindow.left, kWindow.width, kWindow.height, colour::Blue,
             kWindowErase);
}

void DrawWorkoutNotice(Console& console, WorkoutNotice notice) {
  // Both arrays need the same row count, or the two sides would differ in type.
  const auto& rows = notice == WorkoutNotice::PortOff ? kPortOffRows : kRunningRows;
  console.Colour(colour::White, colour::Red);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    console.Locate(kNoticeTop + i, kNoticeColumn);
    console.PrintLine(PcText(rows[i]));
  }
}

}  // namespace pyx
