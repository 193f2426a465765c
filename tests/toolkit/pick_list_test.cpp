/*
 * Runs PickFromList against a fake platform with scripted keys and checks what comes back: the
 * choice, the screen cells, the speaker's tones, the colours and the cursor. ListBench draws a
 * window, queues the keys and makes the call; its cues go through WitnessSound, which reads the
 * highlight off the screen before passing them on to the platform's sound. Keys must be queued
 * before Pick, and any screen to compare with must be copied before it too. Keys, screen and tones
 * live in the bench, so a second Pick on the same bench carries on from the first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/pc_colours.h"
#include "platform/services/error_code.h"
#include "shell/main_menu.h"
#include "shell/main_screen.h"
#include "support/screen_check.h"
#include "support/test_context.h"
#include "support/test_platform.h"
#include "toolkit/draw_window.h"
#include "toolkit/pick_list.h"

namespace pyx {
namespace {

constexpr int kFrameColour = colour::LightGreen;
constexpr int kMoveHz = 699;     // "o3 l30 t200 f"
constexpr int kRefusedHz = 800;  // the one-tick tone

// The list's items are MenuItemTable[skipCount] up to MenuItemTable[skipCount + count - 1], while
// item numbers start at 1. Workout, with 5 and 4, uses indexes 5 to 8, so its item 3 is index 7.
struct ListPlace {
  const char* name;
  int top, left, width, height, skipCount, count;
};
constexpr ListPlace kDescribe{"Describe", 2, 8, 16, 1, 1, 1};
constexpr ListPlace kWorkout{"Workout", 2, 19, 14, 4, 5, 4};
constexpr ListPlace kScan{"Scan", 2, 32, 25, 1, 9, 1};
constexpr ListPlace kExit{"Exit", 2, 52, 12, 1, 10, 1};

// Key scripts: a character, or an extended key by its scan code.
struct Key {
  bool extended;
  uint8_t code;
};
Key Char(char c) { return {false, static_cast<uint8_t>(c)}; }
Key Ext(uint8_t scan) { return {true, scan}; }
const Key kUp = Ext(key::Up), kDown = Ext(key::Down), kLeft = Ext(key::Left),
          kRight = Ext(key::Right), kEsc = Char(key::Esc), kEnter = Char(key::Enter);

// Passes every cue on and notes which item was highlighted when it was asked for.
struct WitnessSound : Sound {
  WitnessSound(Sound& inner, const Console& console, const ListPlace& place)
      : inner(inner), console(console), place(place) {}
  void PlayTune(std::string_view tune) override {
    // Must come before the cue is passed on and before the caller regains control, so that the
    // entry shows the screen as it was when the cue was requested.
    highlightedAtCue.push_back(HighlightedItem());
    inner.PlayTune(tune);
  }
  void Tone(int frequencyHz, int ticks) override {
    highlightedAtCue.push_back(HighlightedItem());
    inner.Tone(frequencyHz, ticks);
  }
  // Judges by the first cell inside the frame on each item row, so it sees what is really on the
  // screen and not a counter of the list's own. Gives 0 when no item row is green.
  int HighlightedItem() const {
    for (int item = 1; item <= place.count; ++item)
      if (console.screen().at(place.top + item, place.left + 1).background() == colour::Green)
        return item;
    return 0;
  }
  Sound& inner;
  const Console& console;
  const ListPlace& place;
  std::vector<int> highlightedAtCue;
};

// One list on the main screen, in its pull-down window, with a scripted keyboard.
struct ListBench {
  explicit ListBench(const ListPlace& place) : place(place) {
    DrawMainScreen(platform.console);
    DrawWindow(platform.console, place.top, place.left, place.width, place.height, kFrameColour,
               kWindowDraw);
    platform.console.Locate(std::nullopt, std::nullopt, 1);  // shown, so that hiding it shows
  }
  void Script(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
      if (k.extended) platform.keys.AddExtended(k.code);
      else platform.keys.AddChar(static_cast<char>(k.code));
    }
  }
  // The last argument works both ways: it goes in holding the number of items and comes out
  // holding the result, so it has to be set again for each call.
  int Pick() {
    int choice = place.count;
    PickFromList(context, place.top, place.left, MenuItemTable, place.skipCount, choice);
    return choice;
  }
  std::vector<int> Frequencies() const {
    std::vector<int> heard;
    for (const ToneSegment& tone : platform.speaker.tones()) heard.push_back(tone.frequencyHz);
    return heard;
  }
  // Items on their rows inside the frame: black on light grey, the highlighted one black on
  // light green (shows as green).
  ::testing::AssertionResult ListShows(int highlighted) const {
    // Checks the unlit items as well as the lit one, so a highlight left behind on an old row
    // fails too.
    for (int item = 1; item <= place.count; ++item) {
      const int background = item == highlighted ? colour::Green : colour::LightGrey;
      auto cells = test::CellsAre(platform.console.screen(), place.top + item, place.left + 1,
                                  std::string(MenuItemTable[place.skipCount + item - 1]),
                                  colour::Black, background);
      if (!cells) return cells << " (item " << item << ")";
    }
    return ::testing::AssertionSuccess();
  }

  // A copy, which the sound below refers to. The order of these members matters: place and
  // platform must exist before sound, and sound before context.
  ListPlace place;
  test::TestPlatform platform;
  WitnessSound sound{platform.sound, platform.console, place};
  test::TestContext context{platform, {.sound = &sound}};
};

// The texts themselves are checked where they show, on the pull-downs' screens (the menu's
// pictures); here, that each shown item fills its window's interior (width + 2), so that the
// highlight fills the row.
TEST(MenuItemTable, EachShownItemFillsItsWindowsInterior) {
  for (const ListPlace& place : {kDescribe, kWorkout, kScan, kExit})
    for (int item = 1; item <= place.count; ++item)
      EXPECT_EQ(MenuItemTable[place.skipCount + item - 1].size(), size_t(place.width + 2))
          << place.name << " item " << item;
}

struct PickCase {
  const char* what;
  ListPlace place;
  std::vector<Key> keys;
  // An item number from 1, or one of the kPicked values; the wrap case writes the Esc result as a
  // plain 0.
  int choice;
  int highlighted;                     // the item highlighted on return
  std::vector<int> heard;              // frequencies on the speaker, in order
  // Pairs up with heard. Four Downs from item 1 give 1, 2, 3, 4 here, although the highlight ends
  // on 1 again.
  std::vector<int> highlightedAtCue;   // the item highlighted when each cue was asked for
};

TEST(PickFromList, KeysInChoiceOut) {
  // A hot character returns its item without moving the highlight, which is why choice and
  // highlighted can differ: after two Downs, '1' gives choice 1 with item 3 still lit.
  const PickCase cases[] = {
      {"3 picks at once, item 1 still highlighted", kWorkout, {Char('3')}, 3, 1, {}, {}},
      {"e picks Exit", kExit, {Char('e')}, 1, 1, {}, {}},
      {"E picks Exit", kExit, {Char('E')}, 1, 1, {}, {}},
      {"Enter picks the highlighted item", kExit, {kEnter}, 1, 1, {}, {}},
      {"s picks Scan", kScan, {Char('s')}, 1, 1, {}, {}},
      {"d picks Describe", kDescribe, {Char('d')}, 1, 1, {}, {}},
      {"Down on 4 wraps to 1", kWorkout, {kDown, kDown, kDown, kDown, kEsc}, 0, 1,
       {kMoveHz, kMoveHz, kMoveHz, kMoveHz}, {1, 2, 3, 4}},
      {"Up on 1 wraps to 4", kWorkout, {kUp, kEnter}, 4, 4, {kMoveHz}, {1}},
      {"Down then Enter picks 2", kWorkout, {kDown, kEnter}, 2, 2, {kMoveHz}, {1}},
      {"a hot character wins wherever the highlight is", kWorkout, {kDown, kDown, Char('1')}, 1,
       3, {kMoveHz, kMoveHz}, {1, 2}},
      {"one item: Up and Down play and stay", kDescribe, {kUp, kDown, kEnter}, 1, 1,
       {kMoveHz, kMoveHz}, {1, 1}},
      {"x is refused with the tone", kDescribe, {Char('x'), kEsc}, 0, 1, {kRefusedHz}, {1}},
      {"a hot character of another list is refused", kWorkout, {Char('d'), Char('5'), kEnter}, 1,
       1, {kRefusedHz, kRefusedHz}, {1, 1}},
      // Scan codes that equal hot characters: F10 is 68 ("D"), Alt+N 49 ("1"), Del 83 ("S").
      {"F10 is not D", kDescribe, {Ext(key::F10), kEnter}, 1, 1, {kRefusedHz}, {1}},
      {"Alt+N is not 1", kWorkout, {Ext(key::AltN), kEsc}, 0, 1, {kRefusedHz}, {1}},
      {"Del is not S", kScan, {Ext(key::Del), kEsc}, 0, 1, {kRefusedHz}, {1}},
      {"PgDn is neither Up nor Down", kWorkout, {Ext(key::PgDn), kEsc}, 0, 1, {kRefusedHz}, {1}},
      {"Left wants the left neighbour", kWorkout, {kDown, kLeft}, kPickedLeft, 2, {kMoveHz}, {1}},
      {"Right wants the right neighbour", kExit, {kRight}, kPickedRight, 1, {}, {}},
      {"Esc", kScan, {kEsc}, kPickedEsc, 1, {}, {}},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.what);
    ListBench bench(c.place);
    bench.Script(c.keys);
    // A copy and not a reference, since Pick draws on this same screen.
    const ScreenBuffer before = bench.platform.console.screen();
    EXPECT_EQ(bench.Pick(), c.choice);
    EXPECT_EQ(bench.platform.keys.remaining(), 0u) << "every key is read, and no more";
    EXPECT_TRUE(bench.ListShows(c.highlighted));
    EXPECT_EQ(bench.Frequencies(), c.heard);
    EXPECT_EQ(bench.sound.highlightedAtCue, c.highlightedAtCue) << "each cue comes before the move";
    EXPECT_EQ(bench.platform.console.foreground(), colour::Black);
    // The console keeps the colour as it was set, light green, while the cells report the green
    // that is shown.
    EXPECT_EQ(bench.platform.console.background(), colour::LightGreen);
    EXPECT_FALSE(bench.platform.console.cursor().visible);
    // Nothing but the item rows changed: frame, shadow and desktop are as the window left them.
    const ScreenBuffer& after = bench.platform.console.screen();
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column) {
        // For Describe this is row 3, columns 9 to 26: 18 cells, the width of 16 plus 2.
        const bool itemCell = row > c.place.top && row <= c.place.top + c.place.count &&
                              column > c.place.left && column <= c.place.left + c.place.width + 2;
        if (!itemCell && !(after.at(row, column) == before.at(row, column)))
          ADD_FAILURE() << "cell " << row << "," << column << " changed outside the items";
      }
  }
}

TEST(PickFromList, SoundsLastAsTheirCuesSay) {
  ListBench bench(kWorkout);
  bench.Script({kDown, Char('z'), kEsc});
  bench.Pick();
  const auto& tones = bench.platform.speaker.tones();
  // Stops the test here on a wrong count, because the lines below index both tones.
  ASSERT_EQ(tones.size(), 2u);
  // At t200 a whole note takes 1200 ms, so l30 gives each note 40 ms; the tone itself ends sooner.
  EXPECT_EQ(tones[0].stopNs - tones[0].startNs, 14 * kSpeakerUnitNs);  // 36.0 ms
  EXPECT_EQ(tones[1].stopNs - tones[1].startNs, 22 * kSpeakerUnitNs);  // one tick, 56.6 ms
}

TEST(PickFromList, EveryCallStartsOnItemOne) {
  ListBench bench(kWorkout);
  // One script serves both calls: the first stops at Esc and leaves Enter for the second. Had the
  // highlight carried over, that Enter would give 3.
  bench.Script({kDown, kDown, kEsc, kEnter});
  EXPECT_EQ(bench.Pick(), kPickedEsc);
  EXPECT_TRUE(bench.ListShows(3));
  EXPECT_EQ(bench.Pick(), 1);
  EXPECT_TRUE(bench.ListShows(1));
}

TEST(PickFromList, AListOutsideTheTableIsASubscriptError) {
  struct Bad {
    int skipCount, count;
  };
  // Exit's 10 and 1 is accepted, so 10 and 2 reaches just one entry too far. An empty list and a
  // negative skip must fail as well.
  for (const Bad& bad : {Bad{10, 2}, Bad{0, 0}, Bad{0, 11}, Bad{-1, 1}, Bad{11, 1}}) {
    ListBench bench(kDescribe);
    int choice = bad.count;
    try {
      PickFromList(bench.context, 2, 8, MenuItemTable, bad.skipCount, choice);
      ADD_FAILURE() << bad.skipCount << "+" << bad.count;
    } catch (const ErrorCode& failure) {
      EXPECT_EQ(failure.code(), 9) << bad.skipCount << "+" << bad.count;
    }
    // The window's frame and shadow end at row 5. A list of 11 would have items down to row 13, so
    // this shows that none were drawn there before the error.
    EXPECT_TRUE(test::IsDesktop(bench.platform.console.screen(), 6, 1, 25, 80));
  }
}

}  // namespace
}  // namespace pyx
