#pragma once
// The real terminal: renders the cell buffer with ncurses and decodes keys to the PC's form.

#include <cstdint>
#include <optional>

#include "platform/display.h"
#include "platform/key_input.h"

namespace pyx {

class Terminal : public Display, public KeyInput {
 public:
  // Takes over the controlling terminal on standard input and output.
  Terminal();
  // Gives the terminal back if that has not happened yet.
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Show(const ScreenBuffer& screen, const CursorState& cursor) override;
  // Raises SignalExit when a terminating signal arrives during the wait.
  std::optional<PcKey> Read(bool wait) override;
  // The keyboard flag byte (0x417) as the decoder knows it: bit 6 Caps Lock.
  uint8_t KeyboardFlags() const { return keyboardFlags_; }

  // Gives the terminal back for good: tty modes, cursor shown, attributes reset, alternate
  // screen left.
  void Restore();
  // Gives the terminal back for a program started in this one's place, leaving the screen as
  // drawn (the alternate screen is not left).
  void ReleaseForHandOver();

 private:
  uint8_t keyboardFlags_ = 0;
};

}  // namespace pyx
