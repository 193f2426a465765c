#include "shell/main_menu.h"

#include <array>
#include <string_view>

#include "platform/pc/pc_colours.h"
#include "platform/services/keys.h"
#include "toolkit/run_control.h"
#include "shell/main_screen.h"
#include "toolkit/draw_window.h"
#include "toolkit/pick_list.h"

namespace pyx {
namespace {

constexpr std::string_view kClick = "o3 l64 t50 c";
constexpr int kPullDownFrameColour = colour::LightGreen;

enum class Command { Describe, Workout, ScanPorts, ExitProgram };

struct PullDown {
  int top, left, width, height;  // the window; the list has the same top row and left column
  int skipCount, count;          // the run of MenuItemTable entries it shows
  Command command;
};

// The menu bar's entries from left to right. They form a ring: the left neighbour of the first
// is the last. The "≡" entry opens the logo window and has no list.
struct MenuEntry {
  PcKey key;
  std::optional<PullDown> pullDown;
};

constexpr int kRingSize = 5;
constexpr std::array<MenuEntry, kRingSize> kMenuRing = {{
    {PcKey::Char(key::Space), std::nullopt},
    {PcKey::Extended(key::AltD), PullDown{2, 8, 16, 1, 1, 1, Command::Describe}},
    {PcKey::Extended(key::AltW), PullDown{2, 19, 14, 4, 5, 4, Command::Workout}},
    {PcKey::Extended(key::AltC), PullDown{2, 32, 25, 1, 9, 1, Command::ScanPorts}},
    {PcKey::Extended(key::AltE), PullDown{2, 52, 12, 1, 10, 1, Command::ExitProgram}},
}};

int LeftOf(int entry) { return (entry + kRingSize - 1) % kRingSize; }
int RightOf(int entry) { return (entry + 1) % kRingSize; }
PcKey MenuKeyOf(int entry) { return kMenuRing[entry].key; }

std::optional<int> EntryOfKey(PcKey key) {
  for (int entry = 0; entry < kRingSize; ++entry)
    if (MenuKeyOf(entry) == key) return entry;
  return std::nullopt;
}

// Esc at the menu bar stands for the Exit pull-down's key, Alt+E.
PcKey EscMenuKey() { return MenuKeyOf(kRingSize - 1); }

// Starts the picked command on top of the pull-down, which is still on the screen, with the
// colour the list left.
[[noreturn]] void StartCommand(Context& context, RunState& run, const MenuCommands& commands,
                               Command command, int item) {
  switch (command) {
    case Command::Describe:
      commands.describe(context, run.portTable, run.description);
      break;
    case Command::Workout:
      run.description.port = item;  // one port number, shared with the form
      commands.workout(context, run.portTable, item);
      break;
    case Command::ScanPorts:
      commands.scanPorts(context);
      break;
    case Command::ExitProgram:
      context.console.Colour(colour::LightGrey, colour::Black);
      context.console.ClearScreen();
      EndProgram(0);
  }
  // Commands never come back; one that did would end like the others, with a fresh start.
  RestartProgram();
}

}  // namespace

void RunMainMenu(Context& context, RunState& run, std::optional<PcKey> pendingKey) {
  RunMainMenu(context, run, pendingKey, MenuCommands{});
}

void RunMainMenu(Context& context, RunState& run, std::optional<PcKey> pendingKey,
                 const MenuCommands& commands) {
  enum class Step { Idle, Dispatch, LogoWindow, PullDown };
  Console& console = context.console;
  constexpr PcKey esc = PcKey::Char(key::Esc);
  // The only state kept between passes: the key being dispatched and the entry it opened.
  Step step = pendingKey ? Step::Dispatch : Step::Idle;
  PcKey key = pendingKey.value_or(PcKey{});
  int entry = 0;
  for (;;) {
    switch (step) {
      case Step::Idle:
        key = context.keyboard.WaitForKey();
        if (key == esc) key = EscMenuKey();
        step = Step::Dispatch;
        break;

      case Step::Dispatch: {
        DrawMenuIndicator(console);
        context.sound.PlayTune(kClick);
        const std::optional<int> named = EntryOfKey(key);
        if (!named) {
          step = Step::Idle;
          break;
        }
        entry = *named;
        step = kMenuRing[entry].pullDown ? Step::PullDown : Step::LogoWindow;
        break;
      }

      case Step::LogoWindow:
        OpenLogoWindow(console);
        key = context.keyboard.WaitForKey();
        CloseLogoWindow(console);
        if (key == PcKey::Extended(key::Right)) {
          key = MenuKeyOf(RightOf(entry));
          step = Step::Dispatch;
        } else if (key == PcKey::Extended(key::Left) || key == esc) {
          key = MenuKeyOf(LeftOf(entry));
          step = Step::Dispatch;
        } else {
          step = Step::Idle;  // the key is used up
        }
        break;

      case Step::PullDown: {
        const PullDown& pullDown = *kMenuRing[entry].pullDown;
        DrawWindow(console, pullDown.top, pullDown.left, pullDown.width, pullDown.height,
                   kPullDownFrameColour, kWindowDraw);
        int choice = pullDown.count;
        PickFromList(context, pullDown.top, pullDown.left, MenuItemTable, pullDown.skipCount,
                     choice);
        if (choice != kPickedEsc && choice != kPickedLeft && choice != kPickedRight) {
          StartCommand(context, run, commands, pullDown.command, choice);
        }
        DrawWindow(console, pullDown.top, pullDown.left, pullDown.width, pullDown.height,
                   kPullDownFrameColour, kWindowErase);
        if (choice == kPickedEsc) {
          step = Step::Idle;
        } else {
          key = MenuKeyOf(choice == kPickedLeft ? LeftOf(entry) : RightOf(entry));
          step = Step::Dispatch;
        }
        break;
      }
    }
  }
}

}  // namespace pyx
