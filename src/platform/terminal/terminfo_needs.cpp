#include "platform/terminal/terminfo_needs.h"

// term.h defines macros named like ordinary words (columns, lines), so it stays in this file.
#include <curses.h>
#include <term.h>

namespace pyx {

bool CanPlaceCursor() {
  const char* cup = tigetstr("cup");
  return cup != nullptr && cup != reinterpret_cast<const char*>(-1);
}

}  // namespace pyx
