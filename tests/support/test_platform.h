#pragma once
// Every platform service as a fake, wired into one Context, for the tests of the screens.

#include <optional>
#include <string>

#include "sound_cues/sound_cues.h"
#include "fakes/failing_files.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_io_ports.h"
#include "fakes/fake_key_input.h"
#include "fakes/fake_memory.h"
#include "fakes/fake_program_starter.h"
#include "fakes/fake_speaker.h"
#include "platform/pc/console.h"
#include "platform/pc/context.h"
#include "platform/pc/display.h"
#include "platform/pc/key_characters.h"
#include "platform/pc/keyboard.h"
#include "platform/posix/posix_files.h"
#include "shell/program.h"
#include "support/temp_folder.h"

namespace pyx::test {

struct TestPlatform {
  FakeClock clock;
  NullDisplay display;
  Console console{display};
  FakeKeyInput keys{clock};
  Keyboard keyboard{keys, console};
  KeyCharacters keyCharacters{keyboard};
  FakeMemory memory;
  FakeIoPorts ports{clock};
  FakeSpeaker speaker;
  SoundCues sound{speaker, clock};
  TempFolder folder;
  PosixFiles realFiles{folder.path()};
  FailingFiles files{realFiles};
  FakeProgramStarter programs;
  Context context{console, keyboard, keyCharacters, memory, ports, sound, clock, files, programs};

  // Runs the whole program until it ends or the key script is used up (then nullopt).
  std::optional<ProgramOutcome> RunProgram();
};

}  // namespace pyx::test
