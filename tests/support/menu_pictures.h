#pragma once
// The main screen with each of its windows as it must look, cell by cell: the menu bar, the
// logo window, the four pull-downs with a highlighted item, and the cleared screen of Exit.
// Unit tests compare a cell buffer with it, end-to-end tests a terminal's screen.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/pc/screen_buffer.h"

namespace pyx::test {

enum class MenuShown { Desktop, Logo, Describe, Workout, Scan, Exit, Cleared };

struct MenuView {
  MenuShown shown = MenuShown::Desktop;
  int highlighted = 0;  // in a pull-down: the highlighted item, from 1
  bool operator==(const MenuView&) const = default;
};
inline constexpr MenuView kDesktopView{MenuShown::Desktop};
inline constexpr MenuView kLogoView{MenuShown::Logo};
inline constexpr MenuView kDescribeView{MenuShown::Describe, 1};
inline constexpr MenuView kScanView{MenuShown::Scan, 1};
inline constexpr MenuView kExitView{MenuShown::Exit, 1};
inline constexpr MenuView kClearedView{MenuShown::Cleared};
constexpr MenuView WorkoutView(int highlighted) { return {MenuShown::Workout, highlighted}; }

std::string MenuViewName(const MenuView& view);

// One expected cell: its glyph as UTF-8 and its colours as shown (background 0-7). Cells that
// are not checked (the logo's credit line is free text) have checked false.
struct ExpectedCell {
  std::string glyph = " ";
  int foreground = 7;
  int background = 0;
  bool checked = true;
};
using ExpectedScreen = std::array<std::array<ExpectedCell, kScreenColumns>, kScreenRows>;

// Every cell of the screen for the view: the menu bar on row 1, the window, the desktop
// pattern everywhere else (an erased window leaves nothing behind).
ExpectedScreen ExpectedMenuScreen(const MenuView& view);

// The cell buffer shows the view; a failure lists the first differing cells.
::testing::AssertionResult BufferShows(const ScreenBuffer& screen, const MenuView& view);

}  // namespace pyx::test
