// The entry field in a real terminal: typing into the pulse form's first field, read back cell
// by cell as the terminal shows it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace pyx::test {
namespace {

constexpr int kFieldRow = 17, kFieldColumn = 38;
constexpr int kLightGreen = 10, kLightGrey = 7;

// The cells of the field from its first column read this text, in light green on light grey.
::testing::AssertionResult FieldReads(PtySession& pyx, const std::string& utf8, int cells) {
  ::testing::AssertionResult shown = pyx.WaitForText(kFieldRow, kFieldColumn, utf8);
  if (!shown) return shown;
  for (int column = kFieldColumn; column < kFieldColumn + cells; ++column) {
    const ScreenCell cell = pyx.Cell(kFieldRow, column);
    if (cell.foreground != kLightGreen || cell.background != kLightGrey)
      return ::testing::AssertionFailure()
             << "(" << kFieldRow << "," << column << ") \"" << cell.text << "\" in "
             << cell.foreground << " on " << cell.background << "\n" << pyx.Dump();
  }
  return ::testing::AssertionSuccess();
}

TEST(EntryFieldEndToEnd, TypingEditingAndTurkishLettersInTheFormsFirstField) {
  TempFolder folder;
  PtySession pyx(PYX_BINARY, {"--simulate"}, PtyOptions().In(folder.path()));
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
  pyx.SendKeys("\x1b" "d");  // Alt+D: the Describe pull-down
  ASSERT_TRUE(pyx.WaitForText(3, 9, " Describe a pulse "));
  pyx.SendKeys("\r");
  ASSERT_TRUE(pyx.WaitForText(17, 15, "Pulse duration    (t1): "));
  // Only the place: libvterm applies just the first mode of the combined "\x1b[?12;25h" that
  // shows the block cursor, so its visibility is not read back here (the unit tests check it).
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return s.CursorPosition() == std::make_pair(17, 38); },
      "the cursor at the first field"));

  pyx.SendKeys("12");
  ASSERT_TRUE(FieldReads(pyx, "12", 2));
  pyx.SendKeys("\x7f");  // Backspace clears the last character
  ASSERT_TRUE(pyx.WaitForText(kFieldRow, kFieldColumn, "1   "));
  pyx.SendKeys("\t");  // Tab changes nothing: the next letter lands right after the 1
  pyx.SendKeys("\x1b" "s");  // Alt+S
  ASSERT_TRUE(FieldReads(pyx, "1ş", 2));
  pyx.SendKeys("\x1b" "S");  // Alt+Shift+S: as with Caps Lock on
  ASSERT_TRUE(FieldReads(pyx, "1şŞ", 3));
  pyx.SendKeys("\x1b" "I");
  pyx.SendKeys("\x1b" "g");
  pyx.SendKeys("\x1b" "c");
  pyx.SendKeys("\x1b" "U");
  ASSERT_TRUE(FieldReads(pyx, "1şŞİğçÜ", 7));
  EXPECT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return s.CursorPosition() == std::make_pair(17, 45); },
      "the cursor after the last letter"));

  pyx.SendKeys("\x1b");  // Esc leaves the form for a fresh main screen
  ASSERT_TRUE(pyx.WaitForText(kFieldRow, kFieldColumn, "░░░░░░░░"));
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
}

// Replies a terminal sends to queries (here the colour reports of OSC 10 and 11, ended by ST
// and by BEL, one of them in two writes, and a DCS setting's report) while the field is open
// reach no field: only the digits typed around them do.
TEST(EntryFieldEndToEnd, TerminalRepliesDoNotReachTheField) {
  TempFolder folder;
  PtySession pyx(PYX_BINARY, {"--simulate"}, PtyOptions().In(folder.path()));
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
  pyx.SendKeys("\x1b" "d");
  ASSERT_TRUE(pyx.WaitForText(3, 9, " Describe a pulse "));
  pyx.SendKeys("\r");
  ASSERT_TRUE(pyx.WaitForText(17, 15, "Pulse duration    (t1): "));

  pyx.SendKeys("1");
  ASSERT_TRUE(FieldReads(pyx, "1", 1));
  pyx.SendKeys("\x1b]11;rgb:0000/0000/0000\x1b\\");
  pyx.SendKeys("2");
  ASSERT_TRUE(FieldReads(pyx, "12", 2));
  pyx.SendKeys("\x1b]10;rgb:ff");
  pyx.SendKeys("ff/ffff/ffff\x07");
  pyx.SendKeys("\x1bP1$r0m\x1b\\");
  pyx.SendKeys("3");
  ASSERT_TRUE(FieldReads(pyx, "123            ", 15)) << pyx.Dump();
}

// A locale of its own, made with localedef into a folder that LOCPATH then names; false when
// localedef or the locale's sources (Debian's locales package) are missing.
bool MakeLocale(const std::string& folder, const std::string& name, const std::string& charmap) {
  const std::string command = "localedef -i " + name + " -f " + charmap + " " + folder + "/" +
                              name + "." + charmap + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Under ISO-8859-9 a terminal sends each Turkish letter as one byte (ü 0xFC, ş 0xFE, Ş 0xDE,
// which in UTF-8 would begin a character); they reach the field. The screen, outside UTF-8,
// shows them as the nearest ASCII letters.
TEST(EntryFieldEndToEnd, LettersTypedUnderALatin5LocaleReachTheField) {
  TempFolder folder;
  ASSERT_TRUE(MakeLocale(folder.path(), "tr_TR", "ISO-8859-9"))
      << "localedef could not make tr_TR.ISO-8859-9 (install Debian's locales package)";
  PtySession pyx(PYX_BINARY, {"--simulate"},
                 PtyOptions()
                     .In(folder.path())
                     .Env("LOCPATH", folder.path())
                     .Env("LANG", "tr_TR.ISO-8859-9")
                     .Env("PYX_SOUND", "off"));
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
  pyx.SendKeys("\x1b" "d");
  ASSERT_TRUE(pyx.WaitForText(3, 9, " Describe a pulse "));
  pyx.SendKeys("\r");
  ASSERT_TRUE(pyx.WaitForText(17, 15, "Pulse duration    (t1): "));
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return s.CursorPosition() == std::make_pair(17, 38); },
      "the cursor at the first field"));
  pyx.SendKeys("1");
  ASSERT_TRUE(FieldReads(pyx, "1", 1));
  for (const char* letter : {"\xFC", "\xFE", "\xDE"}) pyx.SendKeys(letter);
  ASSERT_TRUE(FieldReads(pyx, "1usS", 4));
}

}  // namespace
}  // namespace pyx::test
