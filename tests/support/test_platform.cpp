/*
 * Turns the exception of a used-up key script into an empty result.
 */
#include "support/test_platform.h"

namespace pyx::test {

std::optional<ProgramOutcome> TestPlatform::RunProgram() {
  try {
    return RunPyx(context);
  } catch (const ScriptExhausted&) {
    return std::nullopt;
  }
}

}  // namespace pyx::test
