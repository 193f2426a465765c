#include "platform/terminal/restore_sequence.h"

// term.h defines macros named like ordinary words (columns, lines), so it stays in this file.
#include <curses.h>
#include <term.h>

namespace pyx {
namespace {

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

}  // namespace

std::string RestoreSequence() {
  return Capability("sgr0") + Capability("cnorm") + Capability("rmcup") + Capability("cnorm");
}

std::string CursorShownSequence() { return Capability("cnorm"); }

}  // namespace pyx
