// A failure in a real terminal: a line that fails during the Workout ends on the status row,
// and one key later on a fresh main screen.

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace pyx::test {
namespace {

constexpr int kWhite = 15, kRed = 4, kBlue = 1, kLightGrey = 7;

bool RowIs(const PtySession& pyx, int row, const std::string& utf8Cell, int foreground,
           int background) {
  for (int column = 1; column <= 80; ++column) {
    const ScreenCell cell = pyx.Cell(row, column);
    if (cell.text != utf8Cell || cell.foreground != foreground || cell.background != background)
      return false;
  }
  return true;
}

TEST(ErrorReportEndToEnd, ALineThatFailsInTheWorkoutEndsOnTheStatusRowThenAFreshStart) {
  TempFolder folder;
  // The simulated COM lines fail from their third write on, as an unplugged adapter would.
  PtySession pyx(PYX_BINARY, {"--simulate"},
                 PtyOptions().Env("PYX_SIM_FAIL_AFTER", "2").In(folder.path()));
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
  pyx.SendKeys("\x1b" "w");  // Alt+W
  ASSERT_TRUE(pyx.WaitForText(3, 20, " 1# Serial Port "));
  pyx.SendKeys("1");
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return s.ScreenText().find("Workout") != std::string::npos; },
      "the Workout screen"));
  pyx.SendKeys("\r");

  ASSERT_TRUE(pyx.WaitForText(25, 1, "Device Unable !"));
  const std::string message = "Device Unable !";
  for (int column = 1; column <= 80; ++column) {
    const ScreenCell cell = pyx.Cell(25, column);
    EXPECT_EQ(cell.foreground, kWhite) << column;
    EXPECT_EQ(cell.background, kRed) << column;
    if (column > static_cast<int>(message.size())) {
      EXPECT_EQ(cell.text, " ") << column;
    }
  }

  pyx.SendKeys("x");
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return RowIs(s, 25, "░", kBlue, kLightGrey); },
      "the status row back to the desktop pattern"));
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
  for (int row = 2; row <= 25; ++row) EXPECT_TRUE(RowIs(pyx, row, "░", kBlue, kLightGrey)) << row;
  EXPECT_TRUE(pyx.Running()) << "no failure ends the program";
}

}  // namespace
}  // namespace pyx::test
