/*
 * Drives EnterText with scripted keys on the fake platform and checks what it leaves behind: the
 * bytes handed back, the row and column it moves, the cursor, the colours and the cells of the
 * screen. FieldRun fills the screen with dots and queues the keys, and ExpectScreen compares all
 * cells with the few that should have been written. In most tests one more key follows the script,
 * and the number of keys left tells whether the field stopped at the right one. Two tests put in a
 * display or a memory of their own through TestContext.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "platform/pc/pc_colours.h"
#include "platform/services/keys.h"
#include "support/test_context.h"
#include "support/test_platform.h"
#include "toolkit/enter_text.h"

namespace pyx {
namespace {

using test::TestContext;
using test::TestPlatform;

// The screen before the field opens: "." in light grey on blue everywhere, so every cell the
// field writes shows, and the colours the caller left are 7 on 1.
constexpr uint8_t kBefore = MakeAttribute(colour::LightGrey, colour::Blue);
// Differs from kBefore in the foreground, so that even a "." written by the field over a "." would
// show.
constexpr uint8_t kTyped = MakeAttribute(colour::LightGreen, colour::Blue);

// A key typed after the field has opened; keys due at 0 are already waiting when it opens.
constexpr int64_t kAfterOpening = 1;

// The cast keeps codes above 127 from turning negative where char is signed.
PcKey C(char c) { return PcKey::Char(static_cast<uint8_t>(c)); }
PcKey X(uint8_t scanCode) { return PcKey::Extended(scanCode); }
const PcKey kEnter = C(key::Enter), kEsc = C(key::Esc), kBackspace = C(key::Backspace),
            kTab = C(key::Tab), kUp = X(key::Up), kDown = X(key::Down), kLeft = X(key::Left),
            kRight = X(key::Right);
// Typed after every script: it must still be waiting when the field returns.
const PcKey kSentinel = C('z');

// Gives the bytes as numbers, since many have no readable form: "1" followed by the Up mark reads
// "49 254".
std::string Describe(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) out << int(c) << ' ';
  return out.str();
}

// One field on a fresh platform.
struct FieldRun {
  TestPlatform platform;

  FieldRun() {
    platform.console.Colour(colour::LightGrey, colour::Blue);
    for (int row = 1; row <= 25; ++row) {
      platform.console.Locate(row, 1);
      platform.console.Print(std::string(80, '.'));
    }
    // No test opens a field here, so the cursor can be in the right place afterwards only if the
    // field put it there.
    platform.console.Locate(1, 1, 0);
  }

  // Keys with the same due time are queued in the order given. The default makes them due after
  // time 0, so that the field does not throw them away as typed ahead.
  void Type(const std::vector<PcKey>& keys, int64_t dueNs = kAfterOpening) {
    for (const PcKey& k : keys) platform.keys.Add(k, dueNs);
  }
};

// Characters written along one row from (row, column).
struct Cells {
  int row, column;
  std::string text;
};

// Every cell is "." in 7 on 1 except those given, which are in 10 on 1.
void ExpectScreen(const ScreenBuffer& screen, const std::vector<Cells>& typed) {
  // The text is laid out byte by byte and does not wrap: what runs past column 80 is never
  // compared, so the part on the next row needs an entry of its own.
  std::map<std::pair<int, int>, uint8_t> want;
  for (const Cells& cells : typed)
    for (size_t i = 0; i < cells.text.size(); ++i)
      want[{cells.row, cells.column + static_cast<int>(i)}] = static_cast<uint8_t>(cells.text[i]);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      auto it = want.find({row, column});
      const Cell expected = it == want.end() ? Cell{'.', kBefore} : Cell{it->second, kTyped};
      const Cell& got = screen.at(row, column);
      EXPECT_TRUE(got == expected) << "(" << row << "," << column << ") has "
                                   << int(got.character) << " attr " << int(got.attribute)
                                   << ", want " << int(expected.character) << " attr "
                                   << int(expected.attribute);
    }
}

// text and cells differ where the screen keeps what the result does not. After 1, 2, Backspace and
// Enter in a field at column 30, the cursor is back at 31, and columns 31 and 32 are blanks in the
// field's colour: cells is "1  " and text is "1".
struct FieldCase {
  const char* name;
  int row, column, width;
  std::vector<PcKey> typeahead;  // waiting in the buffer before the field opens
  std::vector<PcKey> keys;
  std::string text;  // the bytes handed back
  int rowAfter, columnAfter;
  std::string cells;  // along the field's row from its first column
  std::vector<Cells> more = {};  // on other rows
};

// The byte at the end of the text that tells the caller which key ended the field. These and the
// keys above must stay before kFieldCases, because objects in one source file are initialised in
// the order they are defined.
const std::string kUpMark(1, static_cast<char>(254));
const std::string kDownMark(1, static_cast<char>(255));

// A field takes width - 2 characters: one for width 3, two for width 4. Up or Down adds its mark,
// which makes width - 1 bytes. From column 79, a and b fill columns 79 and 80, the cursor goes to
// (11,1), and a c lands there, with the row handed back as 11. The literal "a\xa7" "b" is in two
// parts because a hex escape would otherwise take the b as another digit.
const FieldCase kFieldCases[] = {
    {"keys typed before the field opens are thrown away", 10, 30, 29, {C('a'), C('b'), kUp},
     {C('1'), C('2'), kEnter}, "12", 10, 32, "12"},
    {"Backspace in an empty field does nothing", 10, 30, 29, {}, {kBackspace, kEnter}, "", 10, 30,
     ""},
    {"Left in an empty field does nothing", 10, 30, 29, {}, {kLeft, kEnter}, "", 10, 30, ""},
    {"Backspace clears the last character and the cell after it", 10, 30, 29, {},
     {C('1'), C('2'), kBackspace, kEnter}, "1", 10, 31, "1  "},
    {"Left is the same as Backspace", 10, 30, 29, {}, {C('1'), C('2'), kLeft, kEnter}, "1", 10,
     31, "1  "},
    {"Backspace down to empty, then typing starts again at the first column", 10, 30, 29, {},
     {C('1'), C('2'), kBackspace, kBackspace, kBackspace, C('7'), kEnter}, "7", 10, 31, "7  "},
    {"width 3 takes one character; the second is dropped, nothing changes", 10, 30, 3, {},
     {C('a'), C('b'), kEnter}, "a", 10, 31, "a"},
    {"width 4 takes two", 10, 30, 4, {}, {C('a'), C('b'), C('c'), kEnter}, "ab", 10, 32, "ab"},
    {"an Alt letter is dropped when the field is full", 10, 30, 3, {},
     {C('a'), X(key::AltS), kEnter}, "a", 10, 31, "a"},
    {"Right adds blanks only while there is room", 10, 30, 4, {}, {kRight, kRight, kRight, kDown},
     "  " + kDownMark, 10, 32, "  "},
    {"blanks from Right are trimmed by Enter", 10, 30, 29, {}, {kRight, C('1'), kRight, kEnter},
     "1", 10, 33, " 1 "},
    {"Backspace takes back a blank from Right", 10, 30, 29, {}, {C('1'), kRight, kBackspace, kDown},
     "1" + kDownMark, 10, 31, "1  "},
    {"a blank from Right typed first survives Up", 10, 30, 29, {}, {kRight, C('1'), kUp},
     " 1" + kUpMark, 10, 32, " 1"},
    {"a blank from Right typed first survives Down", 10, 30, 29, {}, {kRight, C('1'), kDown},
     " 1" + kDownMark, 10, 32, " 1"},
    {"a typed space survives Down, and Enter trims it", 10, 30, 29, {},
     {C(' '), C('4'), C(' '), kDown}, " 4 " + kDownMark, 10, 33, " 4 "},
    {"Enter trims typed spaces on both sides", 10, 30, 29, {},
     {C(' '), C(' '), C('4'), C(' '), C('5'), C(' '), kEnter}, "4 5", 10, 36, "  4 5 "},
    {"only the space counts as a blank when trimming", 10, 30, 29, {},
     {C('\x01'), C(' '), C('4'), C(' '), C('\x7f'), kEnter}, "\x01 4 \x7f", 10, 35,
     "\x01 4 \x7f"},
    {"Up in an empty field returns 254 alone", 10, 30, 29, {}, {kUp}, kUpMark, 10, 30, ""},
    {"Up after 1 and 2 returns 1, 2, 254", 10, 30, 29, {}, {C('1'), C('2'), kUp}, "12" + kUpMark,
     10, 32, "12"},
    {"Down in an empty field returns 255 alone", 10, 30, 29, {}, {kDown}, kDownMark, 10, 30, ""},
    {"Up ends a full field: width - 1 characters", 10, 30, 3, {}, {C('7'), kUp}, "7" + kUpMark,
     10, 31, "7"},
    {"Down ends a full field: width - 1 characters", 10, 30, 4, {}, {C('1'), C('2'), kDown},
     "12" + kDownMark, 10, 32, "12"},
    {"Esc returns 27 whatever was typed", 10, 30, 29, {}, {C('1'), C(' '), C('2'), kEsc}, "\x1b",
     10, 33, "1 2"},
    {"Esc in an empty field", 10, 30, 29, {}, {kEsc}, "\x1b", 10, 30, ""},
    {"Enter in an empty field returns an empty text", 10, 30, 29, {}, {kEnter}, "", 10, 30, ""},
    {"Tab never changes the field or the screen", 10, 30, 29, {}, {kTab, C('a'), kTab, kEnter},
     "a", 10, 31, "a"},
    {"other extended keys are ignored", 10, 30, 29, {},
     {X(key::F1), X(key::F10), X(key::Home), X(key::End), X(key::Ins), X(key::Del),
      X(key::PgUp), X(key::PgDn), X(key::AltW), X(key::AltA), X(key::AltD), C('x'), kEnter},
     "x", 10, 31, "x"},
    {"an Alt letter takes one place and shows at the cursor", 10, 30, 29, {},
     {C('a'), X(key::AltG), C('b'), kEnter}, "a\xa7" "b", 10, 33, "a\xa7" "b"},
    {"the row follows the cursor past the end of the row", 10, 79, 29, {},
     {C('a'), C('b'), kEnter}, "ab", 11, 1, "ab"},
    {"typing on after the end of the row goes on at the next row", 10, 79, 29, {},
     {C('a'), C('b'), C('c'), kEnter}, "abc", 11, 2, "ab", {{11, 1, "c"}}},
};

TEST(EnterText, EdgeCasesAsKeyScripts) {
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case, so that no key, cursor or screen cell carries over from the
    // one before.
    FieldRun run;
    run.Type(c.typeahead, 0);
    run.Type(c.keys);
    run.Type({kSentinel});

    // Not empty, so that a field which adds to the caller's text instead of replacing it is
    // caught.
    std::string text = "left over";
    // Copies, because EnterText moves them along with the cursor while the table is constant.
    int row = c.row, column = c.column;
    EnterText(run.platform.context, text, row, column, c.width);

    EXPECT_EQ(text, c.text) << "bytes " << Describe(text);
    EXPECT_EQ(row, c.rowAfter);
    EXPECT_EQ(column, c.columnAfter);
    // The one key left is the sentinel. None left would mean the field read on after its end, and
    // two or more that it stopped too early.
    EXPECT_EQ(run.platform.keys.remaining(), 1u) << "the field read past its ending key";
    std::vector<Cells> cells = c.more;
    cells.push_back({c.row, c.column, c.cells});
    ExpectScreen(run.platform.console.screen(), cells);
    // The cursor stays visible, a tall block, where the last key left it.
    const Console& console = run.platform.console;
    EXPECT_EQ(console.CursorRow(), c.rowAfter);
    EXPECT_EQ(console.CursorColumn(), c.columnAfter);
    EXPECT_TRUE(console.cursor().visible);
    EXPECT_EQ(console.cursor().startLine, 0);
    EXPECT_EQ(console.cursor().stopLine, 13);
    EXPECT_EQ(console.foreground(), colour::LightGreen);
    EXPECT_EQ(console.background(), colour::Blue);
  }
}

// The field shows a tall block cursor where it starts, before the first key comes.
TEST(EnterText, OpensWithATallBlockAtItsPlace) {
  // Keeps the first cursor shown and ignores the later ones, which may already reflect the key. It
  // is an optional so that a field which never shows anything fails the test below instead of
  // comparing a default.
  struct CursorAtFirstKey : Display {
    std::optional<CursorState> seen;
    void Show(const ScreenBuffer&, const CursorState& cursor) override {
      if (!seen) seen = cursor;
    }
  } display;
  TestPlatform platform;
  Console console(display);
  // The context's keyboard is built on this console too, so whatever the field shows reaches the
  // recording display, not the platform's own.
  TestContext context{platform, {.console = &console}};
  platform.keys.Add(kEnter, kAfterOpening);
  std::string text;
  int row = 7, column = 41;
  EnterText(context, text, row, column, 29);
  ASSERT_TRUE(display.seen);
  EXPECT_EQ(*display.seen, (CursorState{7, 41, true, 0, 13}));
}

// Every one-byte key in a field of width 29: all but 8, 9, 13 and 27 are echoed and kept,
// control characters too. (A NUL is never a key on its own: it begins an extended key.)
TEST(EnterText, EveryOneByteKey) {
  for (int code = 1; code <= 255; ++code) {
    SCOPED_TRACE("key " + std::to_string(code));
    FieldRun run;
    const char c = static_cast<char>(code);
    // Down ends the field rather than Enter, because Enter would trim the space of code 32 and it
    // would look as if it had been dropped.
    run.Type({C(c), kDown, kSentinel});

    std::string text;
    int row = 12, column = 20;
    EnterText(run.platform.context, text, row, column, 29);

    std::string want = std::string(1, c) + kDownMark;
    std::string cells(1, c);
    // Enter and Esc end the field by themselves, so for them the Down stays in the queue as well
    // and two keys are left.
    size_t left = 1;  // the sentinel
    switch (code) {
      // Neither key leaves anything in an empty field, so the Down that follows returns its mark
      // alone.
      case key::Backspace:
      case key::Tab:
        want = kDownMark;
        cells = "";
        break;
      case key::Enter:
        want = "";
        cells = "";
        left = 2;
        break;
      case key::Esc:
        want = "\x1b";
        cells = "";
        left = 2;
        break;
    }
    EXPECT_EQ(text, want) << "bytes " << Describe(text);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(column, 20 + static_cast<int>(cells.size()));
    EXPECT_EQ(run.platform.keys.remaining(), left);
    ExpectScreen(run.platform.console.screen(), {{12, 20, cells}});
    // Stops at the first code that fails; otherwise each further one could add up to 2000
    // messages, one for each cell.
    if (::testing::Test::HasFailure()) return;
  }
}

// 27 characters fill a field of width 29; the 28th, a Right and an Alt letter are dropped, and
// Up then makes 28.
TEST(EnterText, WidthTwentyNineHoldsTwentySeven) {
  FieldRun run;
  // Ten digits and the letters a to q make 27 characters, and the R is the 28th, which must not
  // appear in the text or on the screen.
  const std::string typed = "0123456789abcdefghijklmnopqR";
  for (char c : typed) run.Type({C(c)});
  run.Type({kRight, X(key::AltC), kUp, kSentinel});
  std::string text;
  int row = 9, column = 31;
  EnterText(run.platform.context, text, row, column, 29);
  EXPECT_EQ(text, typed.substr(0, 27) + kUpMark);
  // 31 + 27: the dropped keys and the Up do not move the cursor.
  EXPECT_EQ(column, 58);
  ExpectScreen(run.platform.console.screen(), {{9, 31, typed.substr(0, 27)}});
}

// The byte an Alt letter puts in the text with Caps Lock on and with it off. All of them are above
// 127, so they are kept unsigned and cast to char only for the comparison.
struct AltLetterCase {
  uint8_t scanCode;
  const char* key;
  uint8_t capsOn, capsOff;
};

TEST(EnterText, AltLettersByCapsLock) {
  const AltLetterCase cases[] = {
      {key::AltI, "Alt+I", 152, 141}, {key::AltS, "Alt+S", 158, 159},
      {key::AltG, "Alt+G", 166, 167}, {key::AltU, "Alt+U", 154, 129},
      {key::AltO, "Alt+O", 153, 148}, {key::AltC, "Alt+C", 128, 135},
  };
  for (const AltLetterCase& c : cases) {
    for (bool caps : {true, false}) {
      SCOPED_TRACE(std::string(c.key) + (caps ? " with Caps Lock on" : " with Caps Lock off"));
      FieldRun run;
      run.platform.memory.SetByte(kKeyboardFlags, 0x20);  // Num Lock: other flag bits do not count
      // Comes after SetByte, which sets the whole byte and would wipe out a Caps Lock bit set
      // before it.
      run.platform.memory.SetCapsLock(caps);
      run.Type({X(c.scanCode), kDown, kSentinel});
      std::string text;
      int row = 15, column = 40;
      EnterText(run.platform.context, text, row, column, 29);
      const char letter = static_cast<char>(caps ? c.capsOn : c.capsOff);
      EXPECT_EQ(text, std::string(1, letter) + kDownMark);
      EXPECT_EQ(column, 41);
      ExpectScreen(run.platform.console.screen(), {{15, 40, std::string(1, letter)}});
    }
  }
}

// Caps Lock is read with every key, not once: the user may switch it while typing.
TEST(EnterText, CapsLockIsReadWithEveryKey) {
  TestPlatform platform;
  // Caps Lock is on from 2 ms to 3 ms of the virtual clock.
  struct CapsLockWindow : MemoryBytes {
    Clock& clock;
    explicit CapsLockWindow(Clock& c) : clock(c) {}
    uint8_t ReadByte(uint32_t address) override {
      const int64_t now = clock.NowNs();
      // The start belongs to the window and the end does not: a key at 2 ms finds Caps Lock on,
      // one at 3 ms finds it off.
      const bool on = now >= 2 * kNanosPerMilli && now < 3 * kNanosPerMilli;
      // The condition is the address and the time together; any other address, or any other time,
      // reads as 0.
      return address == kKeyboardFlags && on ? kCapsLockBit : 0;
    }
  } memory(platform.clock);
  // The keys and this memory run on the same platform clock, which is what ties the state of Caps
  // Lock to the moment of each key.
  TestContext context{platform, {.memory = &memory}};
  platform.keys.AddExtended(key::AltS, 1 * kNanosPerMilli);
  platform.keys.AddExtended(key::AltS, 2 * kNanosPerMilli);
  platform.keys.AddExtended(key::AltC, 2 * kNanosPerMilli);
  platform.keys.AddExtended(key::AltS, 3 * kNanosPerMilli);
  platform.keys.AddChar(key::Enter, 3 * kNanosPerMilli);
  std::string text;
  int row = 5, column = 5;
  EnterText(context, text, row, column, 29);
  // Alt+S at 1 ms gives 159 (9f), at 2 ms 158 (9e); Alt+C at 2 ms gives 128 (80); Alt+S at 3 ms
  // gives 159 again. If the flag were read just once, both kinds of Alt+S could not appear.
  EXPECT_EQ(text, "\x9f\x9e\x80\x9f");
}

}  // namespace
}  // namespace pyx
