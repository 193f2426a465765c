// Random key storms through the menu and the commands: ten thousand keys, seeded and so
// reproducible, at random moments of the virtual clock. No key may crash the program, hang it
// or spoil a screen. What a valid screen is, checked at every screen shown:
//  - row 1 is the menu bar (the mode indicator at columns 70-80 aside), except on the
//    generator screen and the cleared screen of Exit;
//  - with "menu" in the indicator (the menu bar, the logo window, a pull-down) the whole
//    screen is one of the menu's pictures, cell for cell: so back at the idle menu it is the
//    fresh main screen;
//  - the generator screen is the one drawn for the description in "file";
//  - the status row never shows a failure (no fault is injected, so none may be reported);
//  - the program ends only by Exit (on the cleared screen) or the hand-over (on the generator
//    screen), and is then started again for the rest of the storm.
// Each cell holds a code-page byte and an attribute byte, so any value is one the screen can
// hold; the checks above are what makes a screen right.
//
// Another seed: PYX_STORM_SEED=n shell_tests --gtest_filter='KeyStorm*'

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pulse_train/generator_screen.h"
#include "platform/pc/code_page.h"
#include "platform/pc/pc_colours.h"
#include "shell/main_screen.h"
#include "shell/program.h"
#include "support/menu_pictures.h"
#include "support/screen_check.h"
#include "support/test_context.h"
#include "support/test_platform.h"

namespace pyx {
namespace {

constexpr int kStormKeys = 10000;
constexpr uint32_t kDefaultSeeds[] = {1, 4242, 20251222};

bool SameScreen(const ScreenBuffer& a, const ScreenBuffer& b) {
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      if (!(a.at(row, column) == b.at(row, column))) return false;
  return true;
}

bool IsClearedScreen(const ScreenBuffer& screen) {
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      if (!(screen.at(row, column) == Cell{' ', MakeAttribute(colour::LightGrey, colour::Black)}))
        return false;
  return true;
}

bool IsGeneratorScreen(const ScreenBuffer& screen) {
  return test::RowText(screen, 1, 22, 50) == "*** Square Wave Generator ***";
}

std::vector<test::MenuView> MenuViews() {
  std::vector<test::MenuView> views = {test::kDesktopView, test::kLogoView, test::kDescribeView,
                                 test::kScanView, test::kExitView};
  for (int item = 1; item <= 4; ++item) views.push_back(test::WorkoutView(item));
  return views;
}

// Checks every screen that differs from the one before; keeps the first few problems.
struct CheckingDisplay : Display {
  explicit CheckingDisplay(std::string folder) : folder(std::move(folder)) {
    NullDisplay none;
    Console fresh(none);
    DrawMainScreen(fresh);
    mainScreen = fresh.screen();
  }

  void Show(const ScreenBuffer& screen, const CursorState&) override {
    if (shownOnce && SameScreen(screen, last)) return;
    last = screen;
    shownOnce = true;
    ++screensChecked;
    if (problems.size() < 5) Check(screen);
  }

  void Check(const ScreenBuffer& screen) {
    const auto fail = [&](const std::string& what) {
      problems.push_back(what + " (key " + std::to_string(keyIndex()) + ")\n" +
                         test::ScreenText(screen));
    };
    if (IsClearedScreen(screen)) return;
    if (IsGeneratorScreen(screen)) {
      if (auto shown = GeneratorScreenAsDescribed(screen); !shown) fail(shown.message());
      ++generatorScreens;
      return;
    }
    for (int column = 1; column <= 69; ++column)
      if (!(screen.at(1, column) == mainScreen.at(1, column)))
        return fail("the menu bar is spoilt at column " + std::to_string(column));
    if (screen.at(25, 1).attribute == MakeAttribute(colour::White, colour::Red))
      return fail("a failure was reported: \"" + test::RowText(screen, 25) + "\"");
    if (test::RowText(screen, 1, 73, 76) == "menu") {
      ++menuScreens;
      for (const test::MenuView& view : MenuViews())
        if (test::BufferShows(screen, view)) {
          if (view == test::kDesktopView) ++idleMainScreens;
          return;
        }
      fail("the menu shows none of its pictures");
    }
  }

  // The generator screen as drawn for the description just written to "file".
  ::testing::AssertionResult GeneratorScreenAsDescribed(const ScreenBuffer& screen) const {
    std::ifstream in(folder + "/file", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() != 10) return ::testing::AssertionFailure() << "no parameter file";
    const auto word = [&](int at) {
      return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
             static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    const int address = bytes[0] | bytes[1] << 8;
    const int port = address == 0x3FC ? 1 : address == 0x2FC ? 2 : address == 0x3EC ? 3 : 4;
    NullDisplay none;
    Console expected(none);
    DrawGeneratorScreen(expected, {double(word(2)), double(word(6)), port});
    for (int row = 1; row <= 18; ++row)
      for (int column = 1; column <= kScreenColumns; ++column)
        if (!(screen.at(row, column) == expected.screen().at(row, column)))
          return ::testing::AssertionFailure()
                 << "the generator screen differs at (" << row << "," << column << ")";
    return ::testing::AssertionSuccess();
  }

  std::function<long()> keyIndex = [] { return -1L; };
  std::string folder;
  ScreenBuffer mainScreen;
  ScreenBuffer last;
  bool shownOnce = false;
  std::vector<std::string> problems;
  long screensChecked = 0, menuScreens = 0, idleMainScreens = 0, generatorScreens = 0;
};

// A key the storm may type: mostly the keys the screens answer, so that every command is
// reached, and among them any byte and any extended key at all.
PcKey RandomKey(std::mt19937& random) {
  static const PcKey kCommandKeys[] = {
      PcKey::Extended(key::AltD), PcKey::Extended(key::AltW), PcKey::Extended(key::AltC),
      PcKey::Extended(key::AltE), PcKey::Char(key::Space),    PcKey::Char(key::Esc),
      PcKey::Char(key::Enter),    PcKey::Extended(key::Up),   PcKey::Extended(key::Down),
      PcKey::Extended(key::Left), PcKey::Extended(key::Right), PcKey::Extended(key::PgUp),
      PcKey::Extended(key::PgDn), PcKey::Extended(key::F1),   PcKey::Char(key::Backspace),
  };
  static const char kTyped[] = "0123456789.1234DdSsEeYyNn&HE ";
  const int kind = std::uniform_int_distribution<int>(0, 99)(random);
  if (kind < 45) {
    return kCommandKeys[std::uniform_int_distribution<size_t>(0, std::size(kCommandKeys) - 1)(random)];
  }
  if (kind < 80) {
    return PcKey::Char(static_cast<uint8_t>(
        kTyped[std::uniform_int_distribution<size_t>(0, sizeof kTyped - 2)(random)]));
  }
  const int code = std::uniform_int_distribution<int>(0, 255)(random);
  if (kind < 92) return PcKey::Char(static_cast<uint8_t>(code));  // 0 is the extended key 0
  return PcKey::Extended(static_cast<uint8_t>(code));
}

// Now and then a run of keys that goes deep into a command: a whole description (often
// sound, so that the generator screen comes up), a Workout on a port, or the port report.
std::vector<PcKey> RandomPhrase(std::mt19937& random) {
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const PcKey enter = PcKey::Char(key::Enter);
  const auto digit = [](int d) { return PcKey::Char(static_cast<uint8_t>('0' + d)); };
  switch (pick(0, 2)) {
    case 0: {
      std::vector<PcKey> keys = {PcKey::Extended(key::AltD), enter};
      for (int field = 0; field < 2; ++field) {
        for (int n = pick(1, 5); n > 0; --n) keys.push_back(digit(pick(0, 9)));
        keys.push_back(enter);
      }
      keys.push_back(digit(pick(1, 4)));
      keys.push_back(enter);
      keys.push_back(PcKey::Char('Y'));
      keys.push_back(enter);
      return keys;
    }
    case 1: return {PcKey::Extended(key::AltW), digit(pick(1, 4)), enter};
    default: return {PcKey::Extended(key::AltC), enter};
  }
}

std::vector<uint32_t> Seeds() {
  if (const char* seed = std::getenv("PYX_STORM_SEED"); seed && *seed)
    return {static_cast<uint32_t>(std::strtoul(seed, nullptr, 10))};
  return std::vector<uint32_t>(std::begin(kDefaultSeeds), std::end(kDefaultSeeds));
}

TEST(KeyStorm, TenThousandRandomKeysThroughTheMenuAndTheCommands) {
  for (uint32_t seed : Seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (again: PYX_STORM_SEED=" +
                 std::to_string(seed) + ")");
    std::cout << "[ storm    ] seed " << seed << "\n";
    ::testing::Test::RecordProperty("seed" + std::to_string(seed), "run");
    test::TestPlatform platform;
    platform.memory.SetBiosPorts({0x3F8, 0x2F8, 0x3E8, 0x2E8});
    CheckingDisplay display(platform.folder.path());
    Console console(display);
    test::TestContext context{platform, {.console = &console}};

    // Keys at random moments up to 300 ms apart: some typed ahead of a screen, some while a
    // tune plays or the wave runs.
    std::mt19937 random(seed);
    int64_t due = 0;
    for (int k = 0; k < kStormKeys;) {
      std::vector<PcKey> keys = {RandomKey(random)};
      if (std::uniform_int_distribution<int>(0, 19)(random) == 0) keys = RandomPhrase(random);
      for (const PcKey& key : keys) {
        if (k++ == kStormKeys) break;
        due += std::uniform_int_distribution<int64_t>(0, 300)(random) * kNanosPerMilli;
        platform.keys.Add(key, due);
      }
    }
    display.keyIndex = [&] { return static_cast<long>(kStormKeys - platform.keys.remaining()); };

    int exits = 0, handOvers = 0;
    bool exhausted = false;
    while (!exhausted) {
      try {
        const ProgramOutcome outcome = RunPyx(context);
        if (outcome.kind == ProgramOutcome::Kind::Exit) {
          ++exits;
          EXPECT_EQ(outcome.exitStatus, 0);
          EXPECT_TRUE(IsClearedScreen(console.screen())) << "Exit ends on the cleared screen";
        } else {
          ++handOvers;
          EXPECT_EQ(outcome.program, "tocsa.com");
          EXPECT_TRUE(IsGeneratorScreen(console.screen()));
        }
      } catch (const ScriptExhausted&) {
        exhausted = true;
      }
      if (!display.problems.empty()) break;
    }
    for (const std::string& problem : display.problems) ADD_FAILURE() << problem;
    EXPECT_EQ(platform.keys.remaining(), 0u);
    // No hang: the run ended within moments of the last key (the idle poll limit of a running
    // Workout is 10 s).
    EXPECT_LE(platform.clock.NowNs(), due + 60 * kNanosPerSecond);
    // The storm reached the screens it is meant to shake.
    EXPECT_GT(display.idleMainScreens, 0);
    EXPECT_GT(exits, 0);
    EXPECT_GT(display.generatorScreens, 0);
    EXPECT_GT(handOvers, 0);
    EXPECT_FALSE(platform.ports.writes().empty()) << "no Workout ran";
    std::cout << "[ storm    ] " << display.screensChecked << " screens checked, "
              << display.menuScreens << " of the menu, " << display.idleMainScreens
              << " idle main screens, " << display.generatorScreens << " generator screens, "
              << exits << " exits, " << handOvers << " hand-overs, "
              << platform.ports.writes().size() << " port writes\n";
  }
}

}  // namespace
}  // namespace pyx
