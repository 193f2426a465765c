// A failure in a real terminal: a line that fails during the Workout ends on the status row,
// and one key later on a fresh main screen; a device the user may not open is "Write Protect",
// and the shell hears which group to join once pyx has given the terminal back.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "pyx_steps.h"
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

// Every row of the screen joined, so that a line the terminal wrapped reads whole.
std::string JoinedRows(const PtySession& session) {
  std::string rows;
  for (int row = 1; row <= session.rows(); ++row) rows += session.RowText(row);
  return rows;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// COM1 bound to a node that its group may open and nobody else may, pyx run by a user outside
// that group: as root the test gives the node to the group dialout and runs pyx as nobody
// (65534, no groups); as an ordinary user the node is the user's own, whose owner bits allow
// nothing (the kernel then looks no further), in the user's own group.
TEST(ErrorReportEndToEnd, ADeviceTheUserMayNotOpenIsWriteProtectAndTheShellHearsTheGroupToJoin) {
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);  // nobody works in it and finds the node
  const std::string node = folder / "ttyS9";
  std::ofstream(node) << "";
  ASSERT_EQ(chmod(node.c_str(), 0060), 0);
  PtyOptions options = PtyOptions().In(folder.path()).Env("PYX_COM1", node).Env("PYX_SOUND", "off");
  std::string group;
  if (geteuid() == 0) {
    const struct group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "this machine has no group dialout";
    ASSERT_EQ(chown(node.c_str(), 0, dialout->gr_gid), 0);
    group = "dialout";
    options.AsOrdinaryUser();
  } else {
    const struct group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr) << "the test's own group has no name";
    group = own->gr_name;
  }
  PtySession pyx(PYX_BINARY, {}, options);

  // Twice: each Workout tries the device afresh; the shell hears about it once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(OpenWorkoutPrompt(pyx));
    pyx.SendKeys("\r");
    ASSERT_TRUE(pyx.WaitForText(25, 1, "Write Protect"));
    EXPECT_EQ(pyx.RowText(25), "Write Protect" + std::string(80 - 13, ' '));
    EXPECT_EQ(pyx.Cell(25, 1).foreground, kWhite);
    EXPECT_EQ(pyx.Cell(25, 1).background, kRed);
    pyx.SendKeys("x");
  }
  ASSERT_TRUE(MainScreenUp(pyx));
  pyx.SendKeys(kAltE);
  pyx.SendKeys("e");
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive());
  const std::string hint = "pyx: COM1: cannot open " + node + ": Permission denied; " + node +
                           " belongs to the group " + group + ": sudo adduser $USER " + group +
                           ", then log in again";
  EXPECT_EQ(Occurrences(JoinedRows(pyx), hint), 1u) << pyx.Dump();
}

}  // namespace
}  // namespace pyx::test
