#pragma once
// Where the screen buffer is shown: a real terminal, or nothing in tests.

#include "platform/pc/screen_buffer.h"

namespace pyx {

class Display {
 public:
  virtual ~Display() = default;
  // Shows the buffer and cursor; called before every wait, so it must be cheap when nothing changed.
  virtual void Show(const ScreenBuffer& screen, const CursorState& cursor) = 0;
};

class NullDisplay : public Display {
 public:
  void Show(const ScreenBuffer&, const CursorState&) override {}
};

}  // namespace pyx
