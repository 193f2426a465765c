#pragma once
// One whole run of PYX, from the first start-up to Exit or the hand-over.

#include <string>

#include "platform/pc/context.h"
#include "shell/failure_notes.h"

namespace pyx {

struct ProgramOutcome {
  enum class Kind { Exit, HandOver };
  Kind kind = Kind::Exit;
  int exitStatus = 0;
  std::string program;  // for a hand-over: the program to start in this one's place
};

// The top-level loop: runs start-up and the menu, and carries out the operations that never
// return (restart, the menu with a pending key, error reports) without growing the stack.
// Exceptions that are not the program's own failures (bugs, the end of a test's key script)
// pass through. Each failure reported is kept in notes, for the shell after the run.
ProgramOutcome RunPyx(Context& context, FailureNotes& notes);
ProgramOutcome RunPyx(Context& context);

}  // namespace pyx
