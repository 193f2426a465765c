/*
 * Checks the Describe form by typing a script of keys into it and looking at where it ends up.
 * Each test builds a FormRun, types the script if it has one, and then calls Describe, which runs
 * the form until it finishes or the script is used up. The big table covers moving between fields,
 * parsing and refusals through the stored description, the tunes and the file. The later tests
 * compare screen cells, colours, the cursor and the timing of the reject tune.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "form_run.h"
#include "platform/pc/code_page.h"
#include "platform/pc/pc_colours.h"
#include "platform/services/error_code.h"
#include "support/screen_check.h"

namespace pyx::test {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A whole description that passes every check.
constexpr char kSound[] = "1000⏎500⏎1⏎";

// Repeats a string rather than a char, because a box-drawing character takes several bytes in
// UTF-8.
std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int k = 0; k < times; ++k) repeated += text;
  return repeated;
}

// One script and the state it must leave. In scripts ⏎ is Enter, ⎋ is Esc, and the arrows are the
// cursor keys.
struct FormCase {
  const char* what;
  std::string script;
  // The field waiting for input when the script runs out, or "restart" or "key prompt" when the
  // form is left.
  FormEnd next;
  // The values stored at the end. A field not yet ended stays 0, and a field being taken again
  // keeps its earlier value until it is ended.
  double t1, t2;
  int port;
  // How many times the reject tune must have sounded.
  int rejects;
};

TEST(DescribeForm, FollowsItsStateTable) {
  // Ends in the empty answer field, so the cases below add just the keys for the answer.
  const std::string V = kSound;
  const FormCase cases[] = {
      // pulse duration field
      {"Esc in t1 restarts", "⎋", "restart", 0, 0, 0, 0},
      {"Esc after typing restarts", "12⎋", "restart", 0, 0, 0, 0},
      {"Up in the empty t1 takes t1 again", "↑", "t1", 0, 0, 0, 0},
      {"Enter ends t1", "1000⏎", "t2", 1000, 0, 0, 0},
      {"Enter in the empty t1 stores 0 and moves on", "⏎", "t2", 0, 0, 0, 0},
      {"Down after digits ends t1", "1000↓", "t2", 1000, 0, 0, 0},
      {"Down in the empty t1 ends it with 0", "↓", "t2", 0, 0, 0, 0},
      {"Up after digits ends t1 like Enter", "12↑", "t2", 12, 0, 0, 0},
      {"a blank then Up counts as the empty field", " ↑", "t1", 0, 0, 0, 0},
      {"t1 holds 27 characters", "1234567890123456789012345678⏎", "t2",
       123456789012345678901234567.0, 0, 0, 0},
      // inter-pulse time field
      {"Esc in t2 restarts", "1000⏎⎋", "restart", 1000, 0, 0, 0},
      {"Up in the empty t2 goes back to t1", "1000⏎↑", "t1", 1000, 0, 0, 0},
      {"Up after typing 25 in t2 stores 25", "1000⏎25↑", "port", 1000, 25, 0, 0},
      {"Enter ends t2", "1000⏎500⏎", "port", 1000, 500, 0, 0},
      {"t1 taken again, then t2 again", "1000⏎↑7⏎", "t2", 7, 0, 0, 0},
      // port field
      {"Esc in the port restarts", "1000⏎500⏎⎋", "restart", 1000, 500, 0, 0},
      {"Up in the empty port goes back to t2", "1000⏎500⏎↑", "t2", 1000, 500, 0, 0},
      {"Enter ends the port", V, "answer", 1000, 500, 1, 0},
      {"the port holds 2 characters", "1000⏎500⏎123⏎", "answer", 1000, 500, 12, 0},
      // answer field
      {"Esc in the answer restarts", V + "⎋", "restart", 1000, 500, 1, 0},
      {"Up in the empty answer goes back to the port", V + "↑", "port", 1000, 500, 1, 0},
      {"Down in the empty answer takes it again", V + "↓", "answer", 1000, 500, 1, 0},
      {"Enter in the empty answer takes it again", V + "⏎", "answer", 1000, 500, 1, 0},
      {"another answer is taken again, silently", V + "x⏎", "answer", 1000, 500, 1, 0},
      {"Y then Up is no answer", V + "Y↑", "answer", 1000, 500, 1, 0},
      {"Y then Down is no answer", V + "Y↓", "answer", 1000, 500, 1, 0},
      {"N starts over", V + "N⏎", "t1", 1000, 500, 1, 0},
      {"n starts over", V + "n⏎", "t1", 1000, 500, 1, 0},
      {"Y confirms", V + "Y⏎", "key prompt", 1000, 500, 1, 0},
      {"y confirms", V + "y⏎", "key prompt", 1000, 500, 1, 0},
      {"the answer holds one character", V + "yn⏎", "key prompt", 1000, 500, 1, 0},
      // checking
      {"t1 0.5 is refused", "0.5⏎500⏎1⏎Y⏎", "t1", 0.5, 500, 1, 1},
      {"1 is the shortest time", "1⏎1⏎1⏎Y⏎", "key prompt", 1, 1, 1, 0},
      {"2146999999 is the longest time", "2146999999⏎2146999999⏎1⏎Y⏎", "key prompt",
       2146999999, 2146999999, 1, 0},
      {"2146999999.5 is refused", "2146999999.5⏎500⏎1⏎Y⏎", "t1", 2146999999.5, 500, 1, 1},
      {"2147000000 is refused", "2147000000⏎500⏎1⏎Y⏎", "t1", 2147000000, 500, 1, 1},
      {"a number beyond a double is refused", "1e400⏎500⏎1⏎Y⏎", "t1", kInfinity, 500, 1, 1},
      {"1.5 is kept as 1.5", "1.5⏎500⏎1⏎Y⏎", "key prompt", 1.5, 500, 1, 0},
      {"1E3 is 1000", "1E3⏎500⏎1⏎Y⏎", "key prompt", 1000, 500, 1, 0},
      {"&H3E8 is 1000", "&H3E8⏎500⏎1⏎Y⏎", "key prompt", 1000, 500, 1, 0},
      {"12X is 12", "12X⏎500⏎1⏎Y⏎", "key prompt", 12, 500, 1, 0},
      {"letters only are 0, refused", "abc⏎500⏎1⏎Y⏎", "t1", 0, 500, 1, 1},
      {"an empty t1 is refused only after Y", "⏎500⏎1⏎Y⏎", "t1", 0, 500, 1, 1},
      {"a refused t1 is taken again, then every later field", "0.5⏎500⏎1⏎Y⏎7⏎", "t2", 7, 500,
       1, 1},
      {"and the form then confirms", "0.5⏎500⏎1⏎Y⏎7⏎8⏎3⏎Y⏎", "key prompt", 7, 8, 3, 1},
      {"t2 0 is refused", "1000⏎0⏎1⏎Y⏎", "t2", 1000, 0, 1, 1},
      {"t2 above the longest is refused", "1000⏎2147000000⏎1⏎Y⏎", "t2", 1000, 2147000000, 1, 1},
      {"t1 is checked before t2", "0⏎0⏎1⏎Y⏎", "t1", 0, 0, 1, 1},
      {"the times are checked before the port", "1000⏎0⏎5⏎Y⏎", "t2", 1000, 0, 5, 1},
      {"port 5 is refused", "1000⏎500⏎5⏎Y⏎", "port", 1000, 500, 5, 1},
      {"port 0 is refused", "1000⏎500⏎0⏎Y⏎", "port", 1000, 500, 0, 1},
      {"an empty port is refused", "1000⏎500⏎⏎Y⏎", "port", 1000, 500, 0, 1},
      {"port 2 is refused when the BIOS has no COM2", "1000⏎500⏎2⏎Y⏎", "port", 1000, 500, 2, 1},
      {"port 3 is present", "1000⏎500⏎3⏎Y⏎", "key prompt", 1000, 500, 3, 0},
      {"port 4. is port 4", "1000⏎500⏎4.⏎Y⏎", "key prompt", 1000, 500, 4, 0},
      {"port .6 is below 1", "1000⏎500⏎.6⏎Y⏎", "port", 1000, 500, 1, 1},
      {"port 1.6 is 1. in a field of two characters", "1000⏎500⏎1.6⏎Y⏎", "key prompt", 1000,
       500, 1, 0},
      {"each refusal plays the tune", "1000⏎500⏎5⏎Y⏎2⏎Y⏎", "port", 1000, 500, 2, 2},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new run for each case, since the description, tones and file would otherwise carry over.
    FormRun run;
    run.Type(c.script);
    EXPECT_EQ(run.Describe(), c.next);
    EXPECT_EQ(run.description.t1, c.t1);
    EXPECT_EQ(run.description.t2, c.t2);
    EXPECT_EQ(run.description.port, c.port);
    EXPECT_EQ(run.RejectTunes(), c.rejects);
    EXPECT_EQ(run.Tones(), c.rejects) << "the form makes no sound but the reject tune";
    // The file must exist by the time the key prompt is reached; a refused, restarted or
    // unfinished form must leave none.
    EXPECT_EQ(run.FileExists(), c.next == "key prompt");
  }
}

// With no keys typed the form stops in t1, so the screen is the form as first drawn. CellsAre
// takes row, column, text, foreground and background, with rows and columns counted from 1.
TEST(DescribeForm, DrawsTheWindowTheDiagramTheNoteAndThePrompts) {
  FormRun run;
  EXPECT_EQ(run.Describe(), "t1");
  const ScreenBuffer& screen = run.platform.console.screen();
  // The title keeps the green of the pull-down's highlight.
  EXPECT_TRUE(CellsAre(screen, 1, 70, " Describe ", colour::White, colour::Green));
  // The frame, rows 7 to 22 and columns 14 to 66, and the shadow to row 23 and column 67.
  EXPECT_TRUE(CellsAre(screen, 7, 14, "╔" + Repeat("═", 36), 0, 7));
  // The title splits the top edge: the corner and 36 bars fill columns 14 to 50, the brackets
  // stand at 51 and 65, and the 13 characters of the title lie between them.
  EXPECT_TRUE(CellsAre(screen, 7, 51, "╢", colour::DarkGrey, 7));
  EXPECT_TRUE(CellsAre(screen, 7, 52, " Description ", colour::Red, 7));
  EXPECT_TRUE(CellsAre(screen, 7, 65, "╟", colour::DarkGrey, 7));
  EXPECT_TRUE(CellsAre(screen, 7, 66, "╗", 0, 7));
  for (int row = 8; row <= 21; ++row) {
    EXPECT_TRUE(CellsAre(screen, row, 14, "║", 0, 7));
    EXPECT_TRUE(CellsAre(screen, row, 66, "║", 0, 7));
    EXPECT_TRUE(CellsAre(screen, row, 67, "░", 7, 0));
  }
  EXPECT_TRUE(CellsAre(screen, 22, 14, "╚" + Repeat("═", 51) + "╝", 0, 7));
  // The shadow starts two columns right of the frame's left edge and ends one column past its
  // right edge: 16 + 52 - 1 = 67.
  EXPECT_TRUE(CellsAre(screen, 23, 16, Repeat("░", 52), 7, 0));
  const struct {
    int row;
    const char* text;
    int foreground;
  } rows[] = {
      {8, "    ▐─ t1  ─▌    ", colour::DarkGrey},
      {9, "    ┌───────┐       ┌─────┐   +12 Vcc", colour::DarkGrey},
      {10, "    │       │       │     │               ", colour::DarkGrey},
      {11, "  ──┼───────┼───────┼─────┼─────────────┬─► Grnd", colour::DarkGrey},
      {12, "    │       │       │     │           ──┴──  ", colour::DarkGrey},
      {13, "    ┘       └───────┘     └─  -12 Vcc  ───   ", colour::DarkGrey},
      {14, "            ▐─ t2 ──▌                   ─ ", colour::DarkGrey},
      {15, "", 0},
      {16, "t1 and t2  must be given between 1-2146999999 µsec", colour::DarkGrey},
      {17, "Pulse duration    (t1): ", colour::LightGreen},
      {18, "Inter-pulse time  (t2): ", colour::LightGreen},
      {19, "Serial Port#          : ", colour::LightGreen},
      {20, "Start to sending (Y/N):", colour::LightGreen},
      {21, "", 0},
  };
  for (const auto& row : rows) {
    // The text, then the window's blank inside up to the frame; the prompts run up to the fields.
    EXPECT_TRUE(CellsAre(screen, row.row, 15, row.text, row.foreground, 7));
    // These rows hold input fields with colours of their own, which are checked after the loop.
    if (row.row >= 17 && row.row <= 20) continue;
    // PcText gives one byte for each screen cell, while the UTF-8 text has several for each
    // line-drawing character. Its size is therefore the width to take from the 51 columns inside
    // the frame.
    const int length = static_cast<int>(PcText(row.text).size());
    EXPECT_TRUE(CellsAre(screen, row.row, 15 + length, std::string(51 - length, ' '), 0, 7));
  }
  // The first field is cleared in light green and waits at column 38; the others are blank.
  EXPECT_TRUE(CellsAre(screen, 17, 38, std::string(28, ' '), colour::LightGreen, 7));
  // The t2 and port prompts are 24 characters with their closing blank, so they cover column 38 in
  // light green and the plain blanks start at 39. The Y/N prompt has no closing blank, so its row
  // is plain from 38.
  EXPECT_TRUE(CellsAre(screen, 18, 39, std::string(27, ' '), 0, 7));
  EXPECT_TRUE(CellsAre(screen, 19, 39, std::string(27, ' '), 0, 7));
  EXPECT_TRUE(CellsAre(screen, 20, 38, std::string(28, ' '), 0, 7));
  EXPECT_EQ(run.platform.console.cursor().row, 17);
  EXPECT_EQ(run.platform.console.cursor().column, 38);
  EXPECT_TRUE(run.platform.console.cursor().visible);
}


// The title takes the background in force when it is drawn. The first drawing finds green, while
// the one after N finds the light grey that the form itself left.
TEST(DescribeForm, NDrawsTheFormAgainOnTheLightGreyInForce) {
  FormRun run;
  run.Type(std::string(kSound) + "N⏎");
  EXPECT_EQ(run.Describe(), "t1");
  const ScreenBuffer& screen = run.platform.console.screen();
  EXPECT_TRUE(CellsAre(screen, 1, 70, " Describe ", colour::White, colour::LightGrey));
  // The values typed before are not shown again.
  for (int row = 17; row <= 20; ++row) {
    // Just the screen is cleared: the description still holds 1000, 500 and 1 at this point, as
    // the N cases of the state table show.
    EXPECT_EQ(RowText(screen, row, 38, 65), std::string(28, ' '));
  }
}

// Port 5 fails the check after Y, so the form goes back to the port and leaves the accepted times
// alone.
TEST(DescribeForm, ARefusedFieldIsBlankedAndTakenAgainAfterTheRejectTune) {
  FormRun run;
  run.Type("1000⏎500⏎5⏎Y⏎");
  EXPECT_EQ(run.Describe(), "port");
  const ScreenBuffer& screen = run.platform.console.screen();
  EXPECT_TRUE(CellsAre(screen, 18, 38, "500", colour::LightGreen, 7));
  // The refused 5 is gone, and the whole field, columns 38 to 65, has the light green of a field
  // open for input.
  EXPECT_TRUE(CellsAre(screen, 19, 38, std::string(28, ' '), colour::LightGreen, 7));
  EXPECT_TRUE(CellsAre(screen, 20, 38, "Y", colour::LightGreen, 7));  // cleared when taken
  ASSERT_EQ(run.platform.speaker.tones().size(), 1u);
  const ToneSegment& tone = run.platform.speaker.tones()[0];
  EXPECT_EQ(tone.frequencyHz, 82);
  // The comparison is exact because the times are whole nanoseconds: 210 × 2,574,600 =
  // 540,666,000.
  EXPECT_EQ(tone.stopNs - tone.startNs, 540'666'000);  // 210 units of 2.5746 ms
  // The field opens once the tune has sounded, not before.
  EXPECT_EQ(run.platform.clock.NowNs() - tone.startNs, 540'666'000);
}

}  // namespace
}  // namespace pyx::test
