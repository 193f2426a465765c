/*
 * Builds a Context that takes each service from the test where it gave one, and from the
 * platform's fakes otherwise.
 */
#include "support/test_context.h"

namespace pyx::test {
namespace {

// Callers name Service where the platform's fake is of a derived type, as deduction would find two
// different types.
template <typename Service>
Service& OwnOr(Service* own, Service& platforms) {
  return own ? *own : platforms;
}

}  // namespace

TestContext::TestContext(TestPlatform& platform, const OwnServices& own)
    : TestContextKeys{Keyboard{OwnOr<KeyInput>(own.keys, platform.keys),
                               OwnOr(own.console, platform.console)}},
      Context{OwnOr(own.console, platform.console),
              ownKeyboard,
              ownKeyCharacters,
              OwnOr<MemoryBytes>(own.memory, platform.memory),
              OwnOr<IoPorts>(own.ports, platform.ports),
              OwnOr<Sound>(own.sound, platform.sound),
              OwnOr<Clock>(own.clock, platform.clock),
              platform.files,
              platform.programs} {}

}  // namespace pyx::test
