#pragma once
// The real terminal: renders the cell buffer with ncurses and decodes keys to the PC's form.
// Keys are read from standard input with poll() (never ncurses' getch), so a wait uses no
// CPU and also watches the signals and a terminal that holds output back; output never blocks
// (see TerminalOutput): a terminating signal ends the wait with SignalExit,
// Ctrl+Z suspends with the terminal given back, a resize redraws.

#include <termios.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "platform/pc/display.h"
#include "platform/posix/environment.h"
#include "platform/services/key_input.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_renderer.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_signals.h"

struct screen;

namespace pyx {

// There is no terminal to take over (not a tty, a terminal type curses does not know, or one
// that cannot place the cursor).
struct TerminalUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Terminal : public Display, public KeyInput {
 public:
  // Takes over the controlling terminal on standard input and output; TERM and the locale's
  // variables as the environment gives them.
  explicit Terminal(const Environment& environment);
  // Gives the terminal back if that has not happened yet.
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Show(const ScreenBuffer& screen, const CursorState& cursor) override;
  // Raises SignalExit when a terminating signal arrives during the wait.
  std::optional<PcKey> Read(bool wait) override;
  // The deadline is on CLOCK_MONOTONIC, the clock the programs run on.
  std::optional<PcKey> ReadUntil(int64_t deadlineNs) override;
  // The keyboard flag byte (0x417) as the decoder knows it: bit 6 Caps Lock.
  uint8_t KeyboardFlags() const { return decoder_.flags(); }
  // Frames not drawn so far because the terminal had not taken the one before.
  uint64_t framesDropped() const { return framesDropped_; }

  // Gives the terminal back for good: tty modes, cursor shown, attributes reset, alternate
  // screen left. Does nothing the second time, and writes nothing after a hang-up. Also runs
  // at exit().
  void Restore();
  // Gives the terminal back for a program started in this one's place, leaving the screen as
  // drawn (the alternate screen is not left).
  void ReleaseForHandOver();

 private:
  enum class State { Active, Released, Restored };
  void GiveUpBeforeDrawing();
  void TakeModes();
  void GiveModesBack();
  void Present(bool everyCell);
  void CatchUp();
  void HandleSignals();
  void HandleResize();
  void Suspend();
  void RedrawEverything();
  void ReadInput();
  std::optional<PcKey> NextKey();
  // Waits for a key until the deadline (nullopt: for ever; one already past: a poll).
  std::optional<PcKey> ReadBy(std::optional<int64_t> deadlineNs);

  State state_ = State::Active;
  bool hungUp_ = false;
  bool tooSmall_ = false;
  screen* curses_ = nullptr;
  termios shellModes_{};
  std::optional<TerminalOutput> output_;
  KeyDecoder decoder_;
  ScreenRenderer renderer_;
  TerminalSignals signals_;
  ScreenBuffer shown_;  // what the program last showed, for redrawing everything
  CursorState shownCursor_;
  bool shownOnce_ = false;
  bool frameWaiting_ = false;      // a frame was held back while the terminal took nothing
  bool everyCellWaiting_ = false;  // and it is to repaint every cell
  uint64_t framesDropped_ = 0;
};

}  // namespace pyx
