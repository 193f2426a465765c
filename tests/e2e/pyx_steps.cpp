/*
 * Leads pyx from its main screen to a wanted one by sending keys, each once the screen or field it
 * is meant for has been seen. The steps build on one another: pull-down, form, key prompt,
 * generator screen, running generator. A step that fails hands back the result of the wait that
 * ran out, so a test names the stage it got stuck at. The other helpers read what came of it, from
 * the trace file, the generator's status block or the cells of the terminal. Screen positions are
 * row and column, counted from 1.
 */
#include "pyx_steps.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/vcd_reader.h"

namespace pyx::test {

std::string FileBytes(const std::string& path) {
  // A file that fails to open gives an iterator already at its end, so a missing file and an empty
  // one both come back as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PtyOptions PyxFolder::Options() const {
  return PtyOptions()
      .In(folder.path())
      .Env("PYX_COM1", "sim")
      .Env("PYX_TRACE", trace())
      .Env("PYX_SOUND", "off");
}

bool PyxFolder::CopyTocsaCom() const {
  {
    // The inner block closes both streams, writing out what is still buffered, before the mode is
    // changed.
    std::ifstream binary(TOCSA_BINARY, std::ios::binary);
    std::ofstream copy(folder / "tocsa.com", std::ios::binary);
    // Inserting a stream buffer that yields no characters sets failbit, so a binary that is
    // missing or empty also ends in false below.
    copy << binary.rdbuf();
    if (!copy) return false;
  }
  // A file made by ofstream has no execute permission, which pyx needs to run it.
  return chmod((folder / "tocsa.com").c_str(), 0755) == 0;
}

::testing::AssertionResult MainScreenUp(PtySession& pyx) {
  return pyx.WaitUntil(
      [](const PtySession& s) {
        // The title is in row 1 and the two shades are the ends of row 25, so a screen drawn only
        // at the top does not pass.
        return s.RowText(1, 73, 76) == "menu" && s.Cell(25, 80).text == "░" &&
               s.Cell(25, 1).text == "░";
      },
      "the main screen");
}

::testing::AssertionResult OpenDescribePullDown(PtySession& pyx) {
  // The failed result is returned unchanged, keeping the message of the earlier step.
  if (auto up = MainScreenUp(pyx); !up) return up;
  pyx.SendKeys(kAltD);
  return pyx.WaitUntil(
      [](const PtySession& s) {
        // The text fills columns 9 to 26, 18 characters with its blanks; the corner at column 27
        // of the next row shows that the frame is there too.
        return s.RowText(3, 9, 26) == " Describe a pulse " && s.Cell(4, 27).text == "╝";
      },
      "the Describe pull-down");
}

::testing::AssertionResult OpenLogoWindow(PtySession& pyx) {
  if (auto up = MainScreenUp(pyx); !up) return up;
  pyx.SendKeys(" ");
  return pyx.WaitUntil(
      [](const PtySession& s) {
        return s.RowText(4, 2, 22) == "Square Wave Generator" && s.Cell(6, 23).text == "╝";
      },
      "the logo window");
}

::testing::AssertionResult OpenWorkoutPrompt(PtySession& pyx, const char* port) {
  if (auto up = MainScreenUp(pyx); !up) return up;
  pyx.SendKeys(kAltW);
  if (auto list = pyx.WaitForText(3, 20, " 1# Serial Port "); !list) return list;
  pyx.SendKeys(port);
  return pyx.WaitForText(15, 40, "<Enter> When ready.!");
}

::testing::AssertionResult StartWorkout(PtySession& pyx, const std::string& trace) {
  // The prompt is opened with its default port, 1, because RtsChanges counts the changes of com1.
  if (auto prompt = OpenWorkoutPrompt(pyx); !prompt) return prompt;
  pyx.SendKeys("\r");
  if (auto running = pyx.WaitForText(14, 39, "│ Check  the port...│"); !running) return running;
  // The first write and the first edge are in the trace.
  return pyx.WaitUntil([&](const PtySession&) { return RtsChanges(trace) >= 2; },
                       "two RTS changes in the trace");
}

::testing::AssertionResult ShowPortReport(PtySession& pyx) {
  if (auto up = MainScreenUp(pyx); !up) return up;
  pyx.SendKeys(kAltC);
  if (auto list = pyx.WaitForText(3, 33, " Scan  ports,  if available"); !list) return list;
  pyx.SendKeys("\r");
  return pyx.WaitForText(13, 24, "   Unavailable...!");
}

::testing::AssertionResult CursorAt(PtySession& pyx, int row, int column) {
  return pyx.WaitUntil(
      [&](const PtySession& s) { return s.CursorPosition() == std::make_pair(row, column); },
      "the cursor at row " + std::to_string(row) + " column " + std::to_string(column));
}

::testing::AssertionResult OpenForm(PtySession& pyx) {
  if (auto list = OpenDescribePullDown(pyx); !list) return list;
  pyx.SendKeys("\r");
  if (auto form = pyx.WaitForText(20, 15, "Start to sending (Y/N):"); !form) return form;
  // The form's last label can be up before its first field takes keys; the cursor at row 17,
  // column 38 tells that the field is open.
  return CursorAt(pyx, 17, 38);
}

::testing::AssertionResult DescribeUpToKeyPrompt(PtySession& pyx, const char* port,
                                                 const char* t1, const char* t2) {
  if (auto form = OpenForm(pyx); !form) return form;
  // Each field opens by dropping keys typed ahead, so every answer waits for its field.
  const struct {
    int row;
    const char* text;
  } fields[] = {{17, t1}, {18, t2}, {19, port}, {20, "Y"}};
  // With the default arguments, row 17 gets "1000", row 18 "500", row 19 "1" and row 20 "Y", all
  // from column 38.
  for (const auto& field : fields) {
    if (auto open = CursorAt(pyx, field.row, 38); !open) return open;
    pyx.SendKeys(field.text);
    // The answer has to be seen on the screen before Return is sent to close the field.
    if (auto typed = pyx.WaitForText(field.row, 38, field.text); !typed) return typed;
    pyx.SendKeys("\r");
  }
  return pyx.WaitForText(21, 15, "Press any key when ready....");
}

::testing::AssertionResult ShowGeneratorScreen(PtySession& pyx, const char* port) {
  if (auto prompt = DescribeUpToKeyPrompt(pyx, port); !prompt) return prompt;
  pyx.SendKeys(" ");
  return pyx.WaitUntil(
      [](const PtySession& s) {
        // The running generator shows the same title in row 1, so the prompt in row 19 is what
        // tells this screen apart.
        return s.RowText(19, 30, 49) == "Press any key or Esc" &&
               s.RowText(1, 22, 50) == "*** Square Wave Generator ***";
      },
      "the generator screen");
}

::testing::AssertionResult HandOverToGenerator(PtySession& pyx, const char* port) {
  // The folder must already hold tocsa.com, so a test calls CopyTocsaCom before it starts pyx.
  if (auto screen = ShowGeneratorScreen(pyx, port); !screen) return screen;
  pyx.SendKeys(" ");
  if (auto running = pyx.WaitForText(19, 1, "Generator: Running"); !running) return running;
  // "Running" says nothing about pulses made; waiting for 10 edges gives callers a line that has
  // really been switching.
  return pyx.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 10; },
                       "10 edges on the status block");
}

namespace {

::testing::AssertionResult TerminalShows(const PtySession& session, const MenuView& view) {
  const ExpectedScreen expected = ExpectedMenuScreen(view);
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      // The expected picture is indexed from 0 and the terminal from 1: row 1, column 1 is
      // expected[0][0].
      const ExpectedCell& want = expected[row - 1][column - 1];
      if (!want.checked) continue;
      const ScreenCell cell = session.Cell(row, column);
      // A blinking cell is a mismatch whatever its colours; bold is not compared.
      if (cell.text != want.glyph || cell.foreground != want.foreground ||
          cell.background != want.background || cell.blink)
        return ::testing::AssertionFailure()
               << "(" << row << "," << column << ") \"" << cell.text << "\" " << cell.foreground
               << " on " << cell.background << ", want \"" << want.glyph << "\" "
               << want.foreground << " on " << want.background << " for the "
               << MenuViewName(view) << "\n" << session.Dump();
    }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult ShowsMenuView(PtySession& pyx, const MenuView& view) {
  if (pyx.WaitUntil([&](const PtySession& s) { return static_cast<bool>(TerminalShows(s, view)); },
                    MenuViewName(view)))
    return ::testing::AssertionSuccess();
  // The wait has run out, so the comparison is made once more for its message, which names the
  // first differing cell and dumps the screen.
  return TerminalShows(pyx, view);
}

size_t RtsChanges(const std::string& tracePath) {
  try {
    return ReadVcdFile(tracePath).ChangesOf("com1.rts").size();
  } catch (const std::exception&) {
    // The trace may be read while the program is still writing it; an unreadable state counts as
    // no changes, so a polling caller simply tries again.
    return 0;
  }
}

namespace {

// The number after the label on that row of the status block, its commas left out; 0 without it.
uint64_t CountShown(const PtySession& session, int row, const std::string& label) {
  const std::string text = session.RowText(row);
  const size_t at = text.find(label);
  if (at == std::string::npos) return 0;
  std::string digits;
  // Characters before the first digit are skipped, commas are dropped, and anything else after a
  // digit ends the number: " 12,345  x 7" gives 12345.
  for (char c : text.substr(at + label.size())) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != ',' && !digits.empty()) {
      break;
    }
  }
  return digits.empty() ? 0 : std::stoull(digits);
}

}  // namespace

uint64_t EdgesShown(const PtySession& session) { return CountShown(session, 19, "Edges:"); }

uint64_t MissedEdgesShown(const PtySession& session) {
  return CountShown(session, 23, "Missed edges:");
}

bool ScreenPicture::operator==(const ScreenPicture& other) const {
  // Without equal sizes the loop would read past the end of the shorter picture.
  if (cells.size() != other.cells.size()) return false;
  for (size_t i = 0; i < cells.size(); ++i) {
    const ScreenCell& a = cells[i];
    const ScreenCell& b = other.cells[i];
    if (a.text != b.text || a.foreground != b.foreground || a.background != b.background ||
        a.blink != b.blink)
      return false;
  }
  return true;
}

ScreenPicture Picture(const PtySession& session) {
  ScreenPicture picture;
  // Cells are stored row by row, so on an 80-column screen row 2, column 3 has index 82.
  for (int row = 1; row <= session.rows(); ++row)
    for (int column = 1; column <= session.columns(); ++column)
      picture.cells.push_back(session.Cell(row, column));
  return picture;
}

std::string Difference(const ScreenPicture& shown, const ScreenPicture& wanted) {
  if (shown.cells.size() != wanted.cells.size()) return "the screens differ in size";
  for (size_t i = 0; i < shown.cells.size(); ++i) {
    const ScreenCell& a = shown.cells[i];
    const ScreenCell& b = wanted.cells[i];
    // These are the same properties that operator== compares; keep the two alike, or unequal
    // pictures could yield an empty report.
    if (a.text != b.text || a.foreground != b.foreground || a.background != b.background ||
        a.blink != b.blink) {
      std::ostringstream text;
      // The position is worked out for rows of 80 columns: index 82 gives 82 / 80 + 1 = row 2 and
      // 82 % 80 + 1 = column 3.
      text << "cell " << i << " (row " << i / 80 + 1 << ", column " << i % 80 + 1 << ") shows \""
           << a.text << "\" " << a.foreground << " on " << a.background << ", was \"" << b.text
           << "\" " << b.foreground << " on " << b.background;
      return text.str();
    }
  }
  return {};
}

}  // namespace pyx::test
