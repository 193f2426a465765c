// The menu loop of the real pyx in a pseudo-terminal: around the ring of pull-downs and back,
// Esc, and Exit, every screen read back cell by cell through libvterm.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pyx_steps.h"
#include "support/menu_pictures.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace pyx::test {
namespace {


::testing::AssertionResult TerminalShows(const PtySession& session, const MenuView& view) {
  const ExpectedScreen expected = ExpectedMenuScreen(view);
  std::ostringstream problems;
  int bad = 0;
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      // Rows and columns count from 1 on the terminal but from 0 in the expected screen: the cell
      // at (25,80) is expected[24][79].
      const ExpectedCell& want = expected[row - 1][column - 1];
      if (!want.checked) continue;
      const ScreenCell cell = session.Cell(row, column);
      if (cell.text != want.glyph || cell.foreground != want.foreground ||
          cell.background != want.background || cell.blink) {
        // Every differing cell is counted but only the first six are described, so a screen that
        // is wrong throughout still gives a readable message with the true total.
        if (++bad <= 6)
          problems << "\n  (" << row << "," << column << ") \"" << cell.text << "\" "
                   << cell.foreground << " on " << cell.background << ", want \"" << want.glyph
                   << "\" " << want.foreground << " on " << want.background;
      }
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " cell(s) differ from the " << MenuViewName(view)
                                       << ":" << problems.str() << "\n" << session.Dump();
}

struct MenuInTerminal : ::testing::Test {
  // Declared before pyx so that it exists when the session starts in it and is removed only after
  // the session has ended.
  TempFolder folder;
  PtySession pyx{PYX_BINARY, {"--simulate"},
                 PtyOptions().In(folder.path()).Env("PYX_SOUND", "off")};

  // A screen arrives in pieces: wait until all of it is there, then judge every cell.
  ::testing::AssertionResult Shows(const MenuView& view) {
    auto shown = pyx.WaitUntil(
        [&](const PtySession& s) { return static_cast<bool>(TerminalShows(s, view)); },
        MenuViewName(view));
    // The wait has only said that time ran out; comparing once more yields the list of wrong
    // cells. Should the last piece have arrived in the meantime, this comparison succeeds and so
    // does the step.
    if (!shown) return TerminalShows(pyx, view);
    return ::testing::AssertionSuccess();
  }
};

TEST_F(MenuInTerminal, AroundTheRingAndBackThenEscAndExit) {
  ASSERT_TRUE(Shows(kDesktopView));
  EXPECT_FALSE(pyx.CursorVisible());

  pyx.SendKeys(kAltD);
  ASSERT_TRUE(Shows(kDescribeView));
  // Each step starts from the pull-down the one before it left open, so a failure is fatal: the
  // later views would all be off by one. The second loop walks the same ring in reverse, from the
  // logo back to Describe.
  for (const MenuView& next : {WorkoutView(1), kScanView, kExitView, kLogoView}) {
    pyx.SendKeys(kRightKey);
    ASSERT_TRUE(Shows(next)) << "Right to the " << MenuViewName(next);
  }
  for (const MenuView& next : {kExitView, kScanView, WorkoutView(1), kDescribeView}) {
    pyx.SendKeys(kLeftKey);
    ASSERT_TRUE(Shows(next)) << "Left to the " << MenuViewName(next);
  }
  pyx.SendKeys(kEscKey);  // by itself: a lone Esc is told by the silence after it
  // The next key must wait for this: a byte that follows Esc at once would be read together with
  // it as an Alt key.
  ASSERT_TRUE(Shows(kDesktopView));

  pyx.SendKeys(kAltE);
  ASSERT_TRUE(Shows(kExitView));
  EXPECT_FALSE(pyx.CursorVisible());
  pyx.SendKeys("e");
  auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive()) << "the terminal is given back";
  EXPECT_TRUE(pyx.CursorVisible());
}

TEST_F(MenuInTerminal, TheWorkoutListMovesAndEscInIdleOpensExit) {
  ASSERT_TRUE(Shows(kDesktopView));
  // Alt+W is Esc and the letter sent together. The literal is in two parts because a letter that
  // is also a hex digit, such as e, would otherwise be taken into the escape.
  pyx.SendKeys("\x1b" "w");
  ASSERT_TRUE(Shows(WorkoutView(1)));
  pyx.SendKeys("\x1b[A");  // Up from item 1 wraps to item 4
  ASSERT_TRUE(Shows(WorkoutView(4)));
  // Down wraps the other way, from item 4 to item 1.
  pyx.SendKeys("\x1b[B");
  ASSERT_TRUE(Shows(WorkoutView(1)));
  pyx.SendKeys(kEscKey);
  ASSERT_TRUE(Shows(kDesktopView));
  // The same key now does something else: the first Esc closed the list, and this one, with
  // nothing open, brings up Exit. The wait between them keeps the two apart.
  pyx.SendKeys(kEscKey);
  ASSERT_TRUE(Shows(kExitView));
  pyx.SendKeys("\r");
  auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive());
}

}  // namespace
}  // namespace pyx::test
