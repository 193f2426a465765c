#pragma once
// A Context on the test platform's fakes with some of them in the test's own hands: a console on
// a display that records, keys that count their reads, memory, ports, sound or a clock of its
// own. The keyboard is built on the console and the keys it ends up with, and the reads of one
// character on that keyboard, with a scan code owed of their own. Use it wherever a
// Context is wanted:
//   test::TestContext context{platform, {.console = &console, .sound = &sound}};

#include "platform/pc/console.h"
#include "platform/pc/context.h"
#include "platform/pc/key_characters.h"
#include "platform/pc/keyboard.h"
#include "platform/services/clock.h"
#include "platform/services/io_ports.h"
#include "platform/services/key_input.h"
#include "platform/services/memory_bytes.h"
#include "platform/services/sound.h"
#include "support/test_platform.h"

namespace pyx::test {

// The services a test puts in place of the platform's fakes; the rest stay the platform's.
struct OwnServices {
  Console* console = nullptr;
  KeyInput* keys = nullptr;
  MemoryBytes* memory = nullptr;
  IoPorts* ports = nullptr;
  Sound* sound = nullptr;
  Clock* clock = nullptr;
};

// The keys come first so that they exist before the Context that refers to them.
struct TestContextKeys {
  Keyboard ownKeyboard;
  KeyCharacters ownKeyCharacters{ownKeyboard};
};

struct TestContext : private TestContextKeys, Context {
  explicit TestContext(TestPlatform& platform, const OwnServices& own = {});
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;
};

}  // namespace pyx::test
