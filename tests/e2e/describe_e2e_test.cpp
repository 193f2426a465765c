// Describe in a real terminal: from Alt+D through the form and the generator screen to the
// hand-over, with a stand-in tocsa.com that records what it found.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pyx_steps.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace pyx::test {
namespace {

// Records that it ran, its argument count, an environment variable it should have inherited,
// and the bytes of "file", then ends.
constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "echo \"ran with $# arguments, mark=$PYX_E2E_MARK\" > ran.txt\n"
    "od -An -tx1 -v file | tr -s ' \\n' ' ' > bytes.txt\n"
    "exit 0\n";

// Alt+D, Enter, and a description of t1 1000, t2 500 on COM1, up to the key prompt, the form
// still under it.
void DescribeOnCom1(PtySession& pyx) {
  ASSERT_TRUE(DescribeUpToKeyPrompt(pyx));
  ASSERT_TRUE(pyx.WaitForText(17, 15, "Pulse duration    (t1):"));  // its last blank is the field's
  ASSERT_TRUE(pyx.WaitForText(1, 70, " Describe "));
}

TEST(DescribeEndToEnd, HandsTheDescriptionOverToTocsaCom) {
  TempFolder folder;
  {
    std::ofstream(folder / "tocsa.com") << kStandIn;
  }
  chmod((folder / "tocsa.com").c_str(), 0755);
  PtySession pyx(PYX_BINARY, {"--simulate"},
                 PtyOptions().In(folder.path()).Env("PYX_E2E_MARK", "kept"));
  ASSERT_NO_FATAL_FAILURE(DescribeOnCom1(pyx));
  pyx.SendKeys(" ");
  ASSERT_TRUE(pyx.WaitForText(1, 22, "*** Square Wave Generator ***"));
  ASSERT_TRUE(pyx.WaitForText(6, 1, "t1=          1,000 µsec"));
  ASSERT_TRUE(pyx.WaitForText(7, 1, "t2=            500 µsec"));
  ASSERT_TRUE(pyx.WaitForText(8, 1, "Serial Port#=    1 "));
  ASSERT_TRUE(pyx.WaitForText(19, 30, "Press any key or Esc"));
  EXPECT_EQ(pyx.Cell(19, 30).foreground, 0);
  EXPECT_EQ(pyx.Cell(19, 30).background, 4);
  EXPECT_TRUE(pyx.Cell(19, 30).blink);
  pyx.SendKeys("\x1bOP");  // F1 is any key here

  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_EQ(FileBytes(folder / "ran.txt"), "ran with 0 arguments, mark=kept\n");
  EXPECT_EQ(FileBytes(folder / "bytes.txt"), " fc 03 e8 03 00 00 f4 01 00 00 ");
  // The generator starts on the screen as it was left, the prompt gone.
  EXPECT_EQ(pyx.RowText(1, 22, 50), "*** Square Wave Generator ***");
  EXPECT_EQ(pyx.RowText(19), std::string(80, ' '));
  EXPECT_TRUE(pyx.AltScreenActive());
}

TEST(DescribeEndToEnd, WithoutTocsaComTheStatusRowSaysFileNotFound) {
  TempFolder folder;
  PtySession pyx(PYX_BINARY, {"--simulate"}, PtyOptions().In(folder.path()));
  ASSERT_NO_FATAL_FAILURE(DescribeOnCom1(pyx));
  pyx.SendKeys("k");
  ASSERT_TRUE(pyx.WaitForText(19, 30, "Press any key or Esc"));
  pyx.SendKeys("k");
  ASSERT_TRUE(pyx.WaitForText(25, 1, "File not found"));
  EXPECT_EQ(pyx.Cell(25, 1).foreground, 15);
  EXPECT_EQ(pyx.Cell(25, 1).background, 4);
  EXPECT_TRUE(std::filesystem::exists(folder / "file"));
  // A key restarts the program on a fresh main screen.
  pyx.SendKeys("k");
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
  EXPECT_TRUE(pyx.Running());
}

// A tocsa.com that passes the check but cannot be run (no interpreter line, not a program):
// the hand-over fails after the terminal was handed over, so PYX takes it back to say why.
TEST(DescribeEndToEnd, AGeneratorThatCannotBeRunIsReportedOnTheGivenBackTerminal) {
  TempFolder folder;
  {
    std::ofstream(folder / "tocsa.com") << std::string("\x7f\x01not a program", 15);
  }
  chmod((folder / "tocsa.com").c_str(), 0755);
  PtySession pyx(PYX_BINARY, {"--simulate"}, PtyOptions().In(folder.path()));
  ASSERT_NO_FATAL_FAILURE(DescribeOnCom1(pyx));
  pyx.SendKeys("k");
  ASSERT_TRUE(pyx.WaitForText(19, 30, "Press any key or Esc"));
  pyx.SendKeys("k");
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(127)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive());
  EXPECT_NE(pyx.ScreenText().find("pyx: could not start ./tocsa.com"), std::string::npos)
      << pyx.Dump();
}

}  // namespace
}  // namespace pyx::test
