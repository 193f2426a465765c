// Faults of the real programs in a pseudo-terminal: a generator whose line fails while it runs,
// a tocsa.com that is no program pyx may start, and the terminal shrunk to 40 x 10 and grown
// back in the menu, the form, the generator screen and the running generator.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "pyx_steps.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

// The text anywhere on the screen, also where it runs on from one row to the next.
bool Shows(const PtySession& session, const std::string& text) {
  std::string rows;
  for (int row = 1; row <= session.rows(); ++row) rows += session.RowText(row);
  return rows.find(text) != std::string::npos;
}

// The line fails on its 41st write, as an adapter pulled out mid-run: the generator gives the
// terminal back, says so in one line and ends with status 1; the trace holds the writes that
// went through and is valid; "file" is as pyx wrote it.
TEST(GeneratorFaults, ALineThatFailsWhileTheGeneratorRunsEndsItWithStatus1AndAMessage) {
  PyxFolder folder;
  ASSERT_TRUE(folder.CopyTocsaCom());
  PtySession pyx(PYX_BINARY, {}, folder.Options().Env("PYX_SIM_FAIL_AFTER", "40"));
  ASSERT_TRUE(ShowGeneratorScreen(pyx));
  pyx.SendKeys(" ");
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(1)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive());
  EXPECT_TRUE(Shows(pyx, "tocsa.com: the line on COM1 failed: ")) << pyx.Dump();
  EXPECT_TRUE(Shows(pyx, "check the adapter and its cable, then start tocsa.com again"))
      << pyx.Dump();
  VcdFile trace;
  ASSERT_NO_THROW(trace = ReadVcdFile(folder.trace()));
  const std::vector<VcdChange> rts = trace.ChangesOf("com1.rts");
  EXPECT_GE(rts.size(), 10u);
  EXPECT_LE(rts.size(), 40u);
  EXPECT_GE(trace.endTime(), trace.lastChangeTime());
  EXPECT_EQ(FileBytes(folder.folder / "file"), kFile1000And500OnCom1);
}

// tocsa.com is there but is no program to start: the check at the hand-over refuses it with
// " 75 number error," on the status row, a key starts afresh, and "file" stays as written.
// (A missing tocsa.com is "File not found", tested with Describe's own end-to-end test.)
TEST(GeneratorFaults, ATocsaComThatCannotBeStartedIsReportedAndPyxStartsAfresh) {
  const struct {
    const char* what;
    std::function<void(const std::string& path)> make;
  } cases[] = {
      {"not executable",
       [](const std::string& path) {
         std::ofstream(path) << "#!/bin/sh\nexit 0\n";
         chmod(path.c_str(), 0644);
       }},
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PyxFolder folder;
    c.make(folder.folder / "tocsa.com");
    PtySession pyx(PYX_BINARY, {}, folder.Options());
    ASSERT_TRUE(ShowGeneratorScreen(pyx));
    pyx.SendKeys(" ");
    ASSERT_TRUE(pyx.WaitForText(25, 1, " 75 number error,"));
    EXPECT_EQ(pyx.Cell(25, 1).foreground, 15);
    EXPECT_EQ(pyx.Cell(25, 1).background, 4);
    EXPECT_EQ(FileBytes(folder.folder / "file"), kFile1000And500OnCom1);
    pyx.SendKeys("k");
    EXPECT_TRUE(ShowsMenuView(pyx, kDesktopView));
    EXPECT_TRUE(pyx.Running());
  }
}

// The terminal shrunk to 40 x 10: the notice, centred. Grown back: every cell as before.
void ShrinkAndGrowBack(PtySession& session, const std::function<void()>& whileSmall = {}) {
  const ScreenPicture before = Picture(session);
  session.Resize(40, 10);
  ASSERT_TRUE(session.WaitForText(5, 10, "need 80×25, have 40×10"));
  if (whileSmall) {
    ASSERT_NO_FATAL_FAILURE(whileSmall());
  }
  session.Resize(80, 25);
  ASSERT_TRUE(session.WaitUntil([&](const PtySession& s) { return Picture(s) == before; },
                                "the whole screen as before"))
      << Difference(Picture(session), before) << "\n" << session.Dump();
}

TEST(ResizeFaults, InTheMenu) {
  PyxFolder folder;
  PtySession pyx(PYX_BINARY, {}, folder.Options());
  ASSERT_TRUE(MainScreenUp(pyx));
  pyx.SendKeys(kAltW);
  pyx.SendKeys("\x1b[B");  // Down
  ASSERT_TRUE(ShowsMenuView(pyx, WorkoutView(2)));
  ASSERT_NO_FATAL_FAILURE(ShrinkAndGrowBack(pyx));
  // Still the same pull-down, and it still answers.
  pyx.SendKeys("\x1b[B");
  EXPECT_TRUE(ShowsMenuView(pyx, WorkoutView(3)));
  pyx.SendKeys(kEscKey);
  EXPECT_TRUE(ShowsMenuView(pyx, kDesktopView));
}

TEST(ResizeFaults, InTheFormAKeyTypedBlindIsDroppedAndTheFieldGoesOn) {
  PyxFolder folder;
  PtySession pyx(PYX_BINARY, {}, folder.Options());
  ASSERT_TRUE(OpenForm(pyx));
  pyx.SendKeys("12");
  ASSERT_TRUE(pyx.WaitForText(17, 38, "12"));
  ASSERT_TRUE(CursorAt(pyx, 17, 40));
  ASSERT_NO_FATAL_FAILURE(
      ShrinkAndGrowBack(pyx, [&] { ASSERT_TRUE(pyx.TypeAndWaitUntilRead("9")); }));
  pyx.SendKeys("3");
  ASSERT_TRUE(pyx.WaitForText(17, 38, "123 "));
  pyx.SendKeys("\r");
  EXPECT_TRUE(CursorAt(pyx, 18, 38)) << "t1 taken, t2 open";
}

TEST(ResizeFaults, OnTheGeneratorScreen) {
  PyxFolder folder;
  PtySession pyx(PYX_BINARY, {}, folder.Options());
  ASSERT_TRUE(ShowGeneratorScreen(pyx));
  ASSERT_NO_FATAL_FAILURE(ShrinkAndGrowBack(pyx));
  pyx.SendKeys(kEscKey);  // Esc goes back to a fresh main screen
  EXPECT_TRUE(ShowsMenuView(pyx, kDesktopView));
}

TEST(ResizeFaults, WhileTheGeneratorRuns) {
  PyxFolder folder;
  std::ofstream(folder.folder / "file", std::ios::binary) << kFile1000And500OnCom1;
  PtySession tocsa(TOCSA_BINARY, {}, folder.Options());
  ASSERT_TRUE(tocsa.WaitForText(19, 1, "Generator: Running"));
  // The status block changes as it runs; the screen above it is the generator screen.
  const auto upper = [](const PtySession& s) {
    std::string rows;
    for (int row = 1; row <= 18; ++row) rows += s.RowText(row) + "\n";
    return rows;
  };
  const std::string before = upper(tocsa);
  tocsa.Resize(40, 10);
  ASSERT_TRUE(tocsa.WaitForText(5, 10, "need 80×25, have 40×10"));
  tocsa.Resize(80, 25);
  ASSERT_TRUE(tocsa.WaitUntil(
      [&](const PtySession& s) {
        return upper(s) == before && s.RowText(19, 1, 18) == "Generator: Running";
      },
      "the generator screen and its status block again"));
  const uint64_t edges = EdgesShown(tocsa);
  ASSERT_TRUE(tocsa.WaitUntil([&](const PtySession& s) { return EdgesShown(s) > edges; },
                              "the edges counting on"));
  tocsa.SendKeys("\x1bOQ");  // F2
  ASSERT_TRUE(tocsa.WaitForText(19, 27, "Signal: Reversed"));
  tocsa.SendKeys(kEscKey);
  const auto status = tocsa.WaitForExit();
  ASSERT_TRUE(status.has_value()) << tocsa.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_NO_THROW(ReadVcdFile(folder.trace()));
}

}  // namespace
}  // namespace pyx::test
