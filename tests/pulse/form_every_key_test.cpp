// Every byte a key can give, and every Alt letter, typed into each field of the form: each
// shows as its own PC code in the field, or acts as its key, and the rest of the screen stays
// as it was. Then each byte and Enter: the form goes where its state table says, never into a
// failure.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_run.h"
#include "platform/pc/pc_colours.h"
#include "platform/services/memory_bytes.h"
#include "support/screen_check.h"

namespace pyx::test {
namespace {

struct FieldCase {
  const char* name;    // as FormRun reports the field waiting
  const char* before;  // the keys that bring the form to it
  int row;
  const char* afterEnter;  // where a plain character and Enter go
};
constexpr FieldCase kFields[] = {
    {"t1", "", 17, "t2"},
    {"t2", "1000⏎", 18, "port"},
    {"port", "1000⏎500⏎", 19, "answer"},
    {"answer", "1000⏎500⏎1⏎", 20, "answer"},
};
constexpr int kFieldColumn = 38;
constexpr uint8_t kFieldAttribute = MakeAttribute(colour::LightGreen, colour::LightGrey);

// The form waiting in the field, as the reference for what a key may change.
struct Reference {
  ScreenBuffer screen;
  CursorState cursor;
};
Reference WaitingIn(const FieldCase& field) {
  FormRun run;
  run.Type(field.before);
  EXPECT_EQ(run.Describe(), field.name);
  return {run.platform.console.screen(), run.platform.console.cursor()};
}

// Every cell as in the reference, except the one given.
::testing::AssertionResult SameExcept(const ScreenBuffer& screen, const ScreenBuffer& reference,
                                      int exceptRow = 0, int exceptColumn = 0) {
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (row == exceptRow && column == exceptColumn) continue;
      const Cell& cell = screen.at(row, column);
      const Cell& want = reference.at(row, column);
      if (!(cell == want))
        return ::testing::AssertionFailure()
               << "(" << row << "," << column << ") holds code " << int(cell.character)
               << " attribute " << int(cell.attribute) << ", was " << int(want.character) << " "
               << int(want.attribute) << "\n" << ScreenText(screen);
    }
  return ::testing::AssertionSuccess();
}

// The key code the byte is typed as: 0 is no character, so a NUL with scan code 0 (no key).
PcKey Byte(int value) { return PcKey::Char(static_cast<uint8_t>(value)); }

TEST(FormEveryKey, EveryByteShowsAsItsCodeOrActsAsItsKeyInEachField) {
  for (const FieldCase& field : kFields) {
    const Reference reference = WaitingIn(field);
    for (int value = 0; value <= 255; ++value) {
      SCOPED_TRACE(std::string(field.name) + ", byte " + std::to_string(value));
      FormRun run;
      run.Type(field.before);
      run.Press(Byte(value));
      const FormEnd end = run.Describe();
      const ScreenBuffer& screen = run.platform.console.screen();
      const CursorState& cursor = run.platform.console.cursor();
      switch (value) {
        case key::Esc:
          EXPECT_EQ(end, "restart");
          break;
        case key::Enter:
          EXPECT_EQ(end, field.afterEnter);
          break;
        case 0:  // nothing to show
        case key::Backspace:  // nothing to rub out
        case key::Tab:  // ignored
          EXPECT_EQ(end, field.name);
          EXPECT_TRUE(SameExcept(screen, reference.screen));
          EXPECT_EQ(cursor, reference.cursor);
          break;
        default:
          EXPECT_EQ(end, field.name);
          EXPECT_EQ(screen.at(field.row, kFieldColumn), (Cell{static_cast<uint8_t>(value),
                                                               kFieldAttribute}));
          EXPECT_TRUE(SameExcept(screen, reference.screen, field.row, kFieldColumn));
          EXPECT_EQ(cursor.row, field.row);
          EXPECT_EQ(cursor.column, kFieldColumn + 1);
          EXPECT_TRUE(cursor.visible);
          break;
      }
      EXPECT_FALSE(run.FileExists());
    }
  }
}

// A field's text is judged by its first character, so a typed 254 (■) reads as Up in an empty
// field and 255 as Down, as the entry field marks those keys.
const char* WhereByteAndEnterGo(const FieldCase& field, int value) {
  const std::string name = field.name;
  if (value == 254) {
    if (name == "t1" || name == "t2") return "t1";
    if (name == "port") return "t2";
    return "port";
  }
  if (name != "answer") return field.afterEnter;
  if (value == 'Y' || value == 'y') return "key prompt";
  if (value == 'N' || value == 'n') return "t1";
  return "answer";
}

TEST(FormEveryKey, EveryByteAndEnterTakesTheFormWhereItsTableSays) {
  for (const FieldCase& field : kFields) {
    for (int value = 1; value <= 255; ++value) {
      if (value == key::Esc || value == key::Enter || value == key::Backspace ||
          value == key::Tab)
        continue;
      SCOPED_TRACE(std::string(field.name) + ", byte " + std::to_string(value));
      FormRun run;
      run.Type(field.before);
      run.Press(Byte(value));
      run.Press(PcKey::Char(key::Enter));
      const std::string where = WhereByteAndEnterGo(field, value);
      EXPECT_EQ(run.Describe(), where);
      EXPECT_EQ(run.FileExists(), where == "key prompt");
      EXPECT_EQ(run.RejectTunes(), 0);
    }
  }
}

struct AltLetter {
  char letter;
  uint8_t scanCode;
};
constexpr AltLetter kAltLetters[] = {
    {'A', key::AltA}, {'B', key::AltB}, {'C', key::AltC}, {'D', key::AltD}, {'E', key::AltE},
    {'F', key::AltF}, {'G', key::AltG}, {'H', key::AltH}, {'I', key::AltI}, {'J', key::AltJ},
    {'K', key::AltK}, {'L', key::AltL}, {'M', key::AltM}, {'N', key::AltN}, {'O', key::AltO},
    {'P', key::AltP}, {'Q', key::AltQ}, {'R', key::AltR}, {'S', key::AltS}, {'T', key::AltT},
    {'U', key::AltU}, {'V', key::AltV}, {'W', key::AltW}, {'X', key::AltX}, {'Y', key::AltY},
    {'Z', key::AltZ},
};

// The letters of the field that a US keyboard lacks, at their codes, capital and small.
struct TurkishLetter {
  char letter;
  uint8_t capital, small;
};
constexpr TurkishLetter kTurkish[] = {{'I', 152, 141}, {'S', 158, 159}, {'G', 166, 167},
                                      {'U', 154, 129}, {'O', 153, 148}, {'C', 128, 135}};

TEST(FormEveryKey, EveryAltLetterInEachField) {
  for (const FieldCase& field : kFields) {
    const Reference reference = WaitingIn(field);
    for (const AltLetter& alt : kAltLetters) {
      for (bool capsLock : {false, true}) {
        SCOPED_TRACE(std::string(field.name) + ", Alt+" + alt.letter +
                     (capsLock ? " with Caps Lock" : ""));
        FormRun run;
        run.platform.memory.SetCapsLock(capsLock);
        run.Type(field.before);
        run.Press(PcKey::Extended(alt.scanCode));
        EXPECT_EQ(run.Describe(), field.name) << "no Alt letter leaves the field";
        const ScreenBuffer& screen = run.platform.console.screen();
        const TurkishLetter* turkish = nullptr;
        for (const TurkishLetter& t : kTurkish)
          if (t.letter == alt.letter) turkish = &t;
        if (!turkish) {
          EXPECT_TRUE(SameExcept(screen, reference.screen));
          EXPECT_EQ(run.platform.console.cursor(), reference.cursor);
          continue;
        }
        const uint8_t code = capsLock ? turkish->capital : turkish->small;
        EXPECT_EQ(screen.at(field.row, kFieldColumn), (Cell{code, kFieldAttribute}));
        EXPECT_TRUE(SameExcept(screen, reference.screen, field.row, kFieldColumn));
        EXPECT_EQ(run.platform.console.cursor().column, kFieldColumn + 1);
      }
    }
  }
}

}  // namespace
}  // namespace pyx::test
