/*
 * Feeds scripted keys to the menu loop and compares what follows with expectations: the screen at
 * each blocking read, the tones played, how the loop ended and which command it started. The table
 * test runs the loop on a bench whose commands only record their start, and other bench tests call
 * the loop themselves to hand it a pending key. The last tests run the whole program with its real
 * commands. The recording commands reach their bench through one global pointer, so a bench must
 * be alive while they run and two must not overlap.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/pc/pc_colours.h"
#include "platform/services/error_code.h"
#include "toolkit/run_control.h"
#include "shell/main_menu.h"
#include "shell/main_screen.h"
#include "shell/startup.h"
#include "support/menu_pictures.h"
#include "support/test_context.h"
#include "support/test_platform.h"

namespace pyx {
namespace {

constexpr int kClickHz = 523;    // "o3 l64 t50 c"
constexpr int kMoveHz = 699;     // "o3 l30 t200 f"
constexpr int kRefusedHz = 800;  // the list's one-tick tone

using test::MenuView;
using View = test::MenuView;
constexpr View kDesktop = test::kDesktopView, kLogo = test::kLogoView,
               kDescribe = test::kDescribeView, kScan = test::kScanView, kExit = test::kExitView,
               kCleared = test::kClearedView;
constexpr View Workout(int highlighted) { return test::WorkoutView(highlighted); }

::testing::AssertionResult ScreenShows(const ScreenBuffer& screen, const View& view) {
  return test::BufferShows(screen, view);
}

// ---- A menu loop on the fake platform --------------------------------------------------------

struct Key {
  // Says which number space the code belongs to: an extended scan code and a character can share
  // the same value, so the two are queued through different calls.
  bool extended;
  uint8_t code;
};
Key Char(char c) { return {false, static_cast<uint8_t>(c)}; }
Key Ext(uint8_t scan) { return {true, scan}; }
// kAltS is here as an extended key that opens nothing: in idle it only clicks, like a plain
// letter.
const Key kSpace = Char(' '), kEsc = Char(key::Esc), kEnter = Char(key::Enter),
          kUp = Ext(key::Up), kDown = Ext(key::Down), kLeft = Ext(key::Left),
          kRight = Ext(key::Right), kAltD = Ext(key::AltD), kAltW = Ext(key::AltW),
          kAltC = Ext(key::AltC), kAltE = Ext(key::AltE), kAltS = Ext(key::AltS);

// Keeps a copy of the screen each time the program waits for a key.
struct WitnessKeys : KeyInput {
  WitnessKeys(KeyInput& inner, const Console& console) : inner(inner), console(console) {}
  std::optional<PcKey> Read(bool wait) override {
    // The copy is taken before the inner read, because that read throws once the script is used
    // up. The last screen is therefore recorded too: a script of one Esc gives two screens, the
    // desktop and then Exit. Polls that do not wait are left out, so the number of screens equals
    // the number of waits.
    if (wait) screens.push_back(console.screen());
    return inner.Read(wait);
  }
  // A running Workout's wait, not one at a screen waiting for the user.
  std::optional<PcKey> ReadUntil(int64_t deadlineNs) override { return inner.ReadUntil(deadlineNs); }
  // Both members are references, so the wrapped key source and the console must outlive this
  // object.
  KeyInput& inner;
  const Console& console;
  std::vector<ScreenBuffer> screens;
};

// What a command found at the moment it was called; the screen is held by value, so later drawing
// does not alter it.
struct Started {
  std::string command;
  int port = 0;
  ScreenBuffer screen;
  int foreground = 0, background = 0;
};

// The commands in the tests: they note how they were started and end as a command does.
std::vector<Started>* started = nullptr;
// Dereferences the global pointer unchecked, so a MenuBench must exist whenever a recording
// command runs.
void Note(Context& context, std::string command, int port) {
  started->push_back({std::move(command), port, context.console.screen(),
                      context.console.foreground(), context.console.background()});
}
// Each command ends by asking for a restart, which reaches MenuBench::Run as a RestartRequest and
// becomes Ending::Restart. Port 0 in a record means that the command takes no port.
const MenuCommands kRecordingCommands{
    [](Context& context, const PortTable&, PulseDescription&) {
      Note(context, "describe", 0);
      RestartProgram();
    },
    [](Context& context, const PortTable&, int port) {
      Note(context, "workout", port);
      RestartProgram();
    },
    [](Context& context) {
      Note(context, "scan", 0);
      RestartProgram();
    },
};

// KeysUsedUp is the ending of a script that leaves the menu still waiting for a key.
enum class Ending { KeysUsedUp, Restart, Exit };

// Construction points the global at this bench's list and destruction clears it, so a second bench
// alive at the same time would take over the first one's records.
struct MenuBench {
  MenuBench() { started = &commands; }
  ~MenuBench() { started = nullptr; }

  // Queues the whole script first, then starts up and enters the loop. The loop is left by an
  // exception, and its type decides the ending that is returned.
  Ending Run(const std::vector<Key>& keys, std::optional<PcKey> pendingKey = std::nullopt) {
    for (const Key& k : keys) {
      if (k.extended) platform.keys.AddExtended(k.code);
      else platform.keys.AddChar(static_cast<char>(k.code));
    }
    StartUpSequence(context, run);
    try {
      RunMainMenu(context, run, pendingKey, kRecordingCommands);
    } catch (const ScriptExhausted&) {
      return Ending::KeysUsedUp;
    } catch (const RestartRequest&) {
      return Ending::Restart;
    } catch (const ExitRequest& exit) {
      exitStatus = exit.status;
      return Ending::Exit;
    }
  }
  // Gives the pitches alone, in playing order; the length of a click is checked in a test of its
  // own.
  std::vector<int> Heard() const {
    std::vector<int> heard;
    for (const ToneSegment& tone : platform.speaker.tones()) heard.push_back(tone.frequencyHz);
    return heard;
  }

  // Must stay the first member: keys refers to its key queue and console, and context is built
  // from both, so members have to be initialised in this order.
  test::TestPlatform platform;
  WitnessKeys keys{platform.keys, platform.console};
  test::TestContext context{platform, {.keys = &keys}};
  RunState run;
  std::vector<Started> commands;
  // Starts at -1 so that a run that never exits cannot pass for one that exits with status 0.
  int exitStatus = -1;
};

std::vector<int> Clicks(int n) { return std::vector<int>(n, kClickHz); }
// Takes the first list by value and appends to that copy. Then(Clicks(1), {kMoveHz, kMoveHz})
// gives 523, 699, 699.
std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct MenuCase {
  const char* what;
  std::vector<Key> keys;
  // One more than the keys when the script runs out, but equal to them when the last key starts a
  // command or exits, since no wait follows: Alt+W and 3 give just the desktop and Workout(1).
  std::vector<View> views;  // the screen at each wait for a key, the last one after the script
  std::vector<int> heard;
  Ending ending = Ending::KeysUsedUp;
  // Empty means that the case expects no command to be started.
  const char* command = "";  // the command started, if any
  int port = 0;
  View commandView = {};     // the screen the command started on
};

TEST(MainMenu, KeyScriptsGiveTheirScreensAndSounds) {
  // Left and Right walk a ring of logo, Describe, Workout, Scan and Exit, clicking at each step.
  // Up and Down wrap within the four Workout items, so Up from item 1 shows item 4. Some keys are
  // silent, which is why there can be fewer tones than keys: closing a window with Esc, closing
  // the logo window with another key, and choosing an entry. Space, Alt+W, Alt+W thus gives two
  // clicks, as the first Alt+W merely closes the logo window.
  const MenuCase cases[] = {
      {"Esc in idle opens Exit", {kEsc}, {kDesktop, kExit}, Clicks(1)},
      {"a second Esc closes it silently", {kEsc, kEsc}, {kDesktop, kExit, kDesktop}, Clicks(1)},
      {"arrows in idle only click", {kLeft, kRight, kUp, kDown},
       {kDesktop, kDesktop, kDesktop, kDesktop, kDesktop}, Clicks(4)},
      {"Alt+S and plain letters only click", {kAltS, Char('d'), Char('w'), Char('c'), Char('e')},
       {kDesktop, kDesktop, kDesktop, kDesktop, kDesktop, kDesktop}, Clicks(5)},
      {"Space opens the logo window", {kSpace}, {kDesktop, kLogo}, Clicks(1)},
      {"Alt+W in the logo window closes it and leaves the loop idle", {kSpace, kAltW, kAltW},
       {kDesktop, kLogo, kDesktop, Workout(1)}, Clicks(2)},
      {"any other key in the logo window is used up", {kSpace, Char('x'), kEnter},
       {kDesktop, kLogo, kDesktop, kDesktop}, Clicks(2)},
      {"Esc in the logo window opens Exit", {kSpace, kEsc}, {kDesktop, kLogo, kExit}, Clicks(2)},
      {"Left from Describe opens the logo, Left again Exit", {kAltD, kLeft, kLeft},
       {kDesktop, kDescribe, kLogo, kExit}, Clicks(3)},
      {"Right around the ring from the logo window", {kSpace, kRight, kRight, kRight, kRight, kRight},
       {kDesktop, kLogo, kDescribe, Workout(1), kScan, kExit, kLogo}, Clicks(6)},
      {"Left around the ring from the logo window", {kSpace, kLeft, kLeft, kLeft, kLeft, kLeft},
       {kDesktop, kLogo, kExit, kScan, Workout(1), kDescribe, kLogo}, Clicks(6)},
      {"Right from Exit and Left from the logo", {kAltE, kRight, kLeft},
       {kDesktop, kExit, kLogo, kExit}, Clicks(3)},
      {"Up and Down move in the Workout list", {kAltW, kDown, kDown, kUp, kUp, kUp},
       {kDesktop, Workout(1), Workout(2), Workout(3), Workout(2), Workout(1), Workout(4)},
       Then(Clicks(1), {kMoveHz, kMoveHz, kMoveHz, kMoveHz, kMoveHz})},
      {"the list starts on item 1 again after a move away", {kAltW, kDown, kRight, kLeft},
       {kDesktop, Workout(1), Workout(2), kScan, Workout(1)},
       {kClickHz, kMoveHz, kClickHz, kClickHz}},
      {"an unknown key in a pull-down sounds the tone", {kAltD, Char('x')},
       {kDesktop, kDescribe, kDescribe}, {kClickHz, kRefusedHz}},
      {"Esc in a pull-down closes it and Esc in idle opens Exit", {kAltC, kEsc, kEsc},
       {kDesktop, kScan, kDesktop, kExit}, Clicks(2)},
      {"3 in Workout starts the Workout on port 3", {kAltW, Char('3')}, {kDesktop, Workout(1)},
       Clicks(1), Ending::Restart, "workout", 3, Workout(1)},
      {"Down and Enter in Workout start it on port 2", {kAltW, kDown, kEnter},
       {kDesktop, Workout(1), Workout(2)}, {kClickHz, kMoveHz}, Ending::Restart, "workout", 2,
       Workout(2)},
      {"Up and 4 in Workout start it on port 4", {kAltW, kUp, Char('4')},
       {kDesktop, Workout(1), Workout(4)}, {kClickHz, kMoveHz}, Ending::Restart, "workout", 4,
       Workout(4)},
      {"Enter in Describe starts the form", {kAltD, kEnter}, {kDesktop, kDescribe}, Clicks(1),
       Ending::Restart, "describe", 0, kDescribe},
      {"d in Describe starts the form", {kAltD, Char('d')}, {kDesktop, kDescribe}, Clicks(1),
       Ending::Restart, "describe", 0, kDescribe},
      {"s in Scan starts the report", {kAltC, Char('s')}, {kDesktop, kScan}, Clicks(1),
       Ending::Restart, "scan", 0, kScan},
      {"Enter in Scan reached through the ring", {kAltW, kRight, kEnter},
       {kDesktop, Workout(1), kScan}, Clicks(2), Ending::Restart, "scan", 0, kScan},
      {"e in Exit ends the program", {kAltE, Char('e')}, {kDesktop, kExit}, Clicks(1),
       Ending::Exit, "", 0, kCleared},
      {"E in Exit ends the program", {kEsc, Char('E')}, {kDesktop, kExit}, Clicks(1), Ending::Exit,
       "", 0, kCleared},
      {"Enter in Exit ends the program", {kAltE, kEnter}, {kDesktop, kExit}, Clicks(1),
       Ending::Exit, "", 0, kCleared},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new bench for each case keeps keys, tones, screens and records from carrying over to the
    // next.
    MenuBench bench;
    const Ending ending = bench.Run(c.keys);
    EXPECT_EQ(ending, c.ending);
    EXPECT_EQ(bench.platform.keys.remaining(), 0u);
    // Has to be an ASSERT, because the loop below indexes both lists by the same number. A
    // mismatch ends the whole test, so later cases do not run.
    ASSERT_EQ(bench.keys.screens.size(), c.views.size());
    for (size_t i = 0; i < c.views.size(); ++i)
      EXPECT_TRUE(ScreenShows(bench.keys.screens[i], c.views[i])) << "at wait " << i + 1;
    EXPECT_EQ(bench.Heard(), c.heard);
    if (*c.command) {
      ASSERT_EQ(bench.commands.size(), 1u);
      const Started& command = bench.commands[0];
      EXPECT_EQ(command.command, c.command);
      EXPECT_EQ(command.port, c.port);
      // The recording command does not write the description, so a matching port here shows that
      // the menu stored it before the call as well as passing it on.
      if (c.port) {
        EXPECT_EQ(bench.run.description.port, c.port);
      }
      EXPECT_TRUE(ScreenShows(command.screen, c.commandView)) << "the pull-down stays under it";
      EXPECT_EQ(command.foreground, colour::Black) << "the colour the list left";
      EXPECT_EQ(command.background, colour::LightGreen);
    } else {
      EXPECT_TRUE(bench.commands.empty());
    }
    if (c.ending == Ending::Exit) {
      EXPECT_EQ(bench.exitStatus, 0);
      // Read from the console itself, because after Exit there is no further wait at which a copy
      // would be taken.
      EXPECT_TRUE(ScreenShows(bench.platform.console.screen(), kCleared));
    }
  }
}

TEST(MainMenu, EveryClickIsTheDispatchClick) {
  MenuBench bench;
  // One key that opens a window and one that moves along the ring, to show that both make the same
  // sound.
  bench.Run({kSpace, kRight});
  const auto& tones = bench.platform.speaker.tones();
  ASSERT_EQ(tones.size(), 2u);
  for (const ToneSegment& tone : tones) {
    EXPECT_EQ(tone.frequencyHz, kClickHz);
    EXPECT_EQ(tone.stopNs - tone.startNs, 26 * kSpeakerUnitNs);  // 66.9 ms
  }
}

TEST(MainMenu, APendingKeyIsDispatchedAtOnceAndTheIndicatorRewritten) {
  MenuBench bench;
  // What the Workout leaves on the bar when it goes back to its pull-down.
  StartUpSequence(bench.context, bench.run);
  // Start-up has already run by hand, and the loop is called directly below: MenuBench::Run would
  // start up again after this text is printed. The eleven characters fill columns 70 to 80, the
  // whole indicator.
  bench.platform.console.Colour(colour::White, colour::Red);
  bench.platform.console.Locate(1, 70);
  bench.platform.console.Print("   Workout ");
  bench.platform.keys.AddChar('1');
  try {
    RunMainMenu(bench.context, bench.run, PcKey::Extended(key::AltW), kRecordingCommands);
  } catch (const RestartRequest&) {
  }
  // A single wait, already showing the pull-down, proves that the pending key was handled before
  // any key was read; otherwise the desktop would have been recorded first. The queued 1 then
  // answers that wait.
  ASSERT_EQ(bench.keys.screens.size(), 1u);
  EXPECT_TRUE(ScreenShows(bench.keys.screens[0], Workout(1)));
  EXPECT_EQ(bench.Heard(), Clicks(1));
  ASSERT_EQ(bench.commands.size(), 1u);
  EXPECT_EQ(bench.commands[0].port, 1);
}

TEST(MainMenu, APendingKeyThatNamesNoEntryOnlyClicks) {
  MenuBench bench;
  StartUpSequence(bench.context, bench.run);
  try {
    RunMainMenu(bench.context, bench.run, PcKey::Char('q'), kRecordingCommands);
  } catch (const ScriptExhausted&) {
  }
  // The pending q costs no wait, so the desktop is recorded once, not twice as it would be for a
  // typed q.
  ASSERT_EQ(bench.keys.screens.size(), 1u);
  EXPECT_TRUE(ScreenShows(bench.keys.screens[0], kDesktop));
  EXPECT_EQ(bench.Heard(), Clicks(1));
}

// The whole program: Exit ends it normally on a cleared light grey on black screen.
TEST(MainMenu, ExitEndsTheProgramWithStatusZero) {
  // The scripts reach Exit by Alt+E, by Esc in idle, and by Left from the logo window, and confirm
  // with either case of the letter or with Enter.
  for (const std::vector<Key>& keys : std::vector<std::vector<Key>>{
           {kAltE, Char('e')}, {kAltE, Char('E')}, {kEsc, kEnter}, {kSpace, kLeft, kEnter}}) {
    test::TestPlatform platform;
    for (const Key& k : keys) {
      if (k.extended) platform.keys.AddExtended(k.code);
      else platform.keys.AddChar(static_cast<char>(k.code));
    }
    const std::optional<ProgramOutcome> outcome = platform.RunProgram();
    // An empty outcome means that the keys ran out before the program ended, so this must hold
    // before the outcome is dereferenced.
    ASSERT_TRUE(outcome.has_value()) << keys.size() << " keys";
    EXPECT_EQ(outcome->kind, ProgramOutcome::Kind::Exit);
    EXPECT_EQ(outcome->exitStatus, 0);
    EXPECT_TRUE(ScreenShows(platform.console.screen(), kCleared));
    EXPECT_EQ(platform.console.foreground(), colour::LightGrey);
    EXPECT_EQ(platform.console.background(), colour::Black);
    EXPECT_FALSE(platform.console.cursor().visible) << "Exit leaves showing the cursor to main";
  }
}

// The whole program with its real commands: the Workout on the port picked, and its way back.
TEST(MainMenu, ThreeInTheWorkoutListDrivesPortThree) {
  test::TestPlatform platform;
  platform.memory.SetBiosPorts({0x3F8, 0x2F8, 0x3E8, 0x2E8});
  platform.keys.AddExtended(key::AltW);
  platform.keys.AddChar('3');
  platform.keys.AddChar(key::Enter);  // the Workout's "<Enter> When ready.!"
  EXPECT_FALSE(platform.RunProgram().has_value()) << "the wave runs until the keys are used up";
  ASSERT_FALSE(platform.ports.writes().empty());
  // Port 3 is the third address set above, 0x3E8, and the wave is written at that address plus 4.
  EXPECT_EQ(platform.ports.writes().front().port, 0x3EC);
  EXPECT_EQ(platform.ports.writes().front().value, 1) << "the wave starts on its low half";
  // Checks the entire run, so that a stray write to another port fails even after a correct first
  // one.
  for (const PortWrite& write : platform.ports.writes()) EXPECT_EQ(write.port, 0x3EC);
}

TEST(MainMenu, TheWorkoutGoesBackToItsPullDownWithAClick) {
  test::TestPlatform platform;
  platform.keys.AddExtended(key::AltW);
  platform.keys.AddChar('2');
  platform.keys.AddChar('x');  // any key but Enter leaves the Workout's prompt
  EXPECT_FALSE(platform.RunProgram().has_value());
  // The list is back on item 1 although 2 was picked: the pull-down is opened afresh, not
  // restored.
  EXPECT_TRUE(ScreenShows(platform.console.screen(), Workout(1)));
  std::vector<int> heard;
  for (const ToneSegment& tone : platform.speaker.tones()) heard.push_back(tone.frequencyHz);
  // One click is for Alt+W and one for the return to the pull-down; picking 2 and leaving the
  // prompt with x add no tone of their own.
  EXPECT_EQ(heard, Clicks(2));
}

}  // namespace
}  // namespace pyx
