#pragma once
// The real platform services on Linux: each program's start builds its sound cues on the
// speaker and the clock given here, and wires both into one Context.

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/flushing_clock.h"
#include "platform/pc/console.h"
#include "platform/pc/context.h"
#include "platform/pc/key_characters.h"
#include "platform/pc/keyboard.h"
#include "platform/posix/environment.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_program_starter.h"
#include "platform/serial/bios_memory.h"
#include "platform/serial/com_bindings.h"
#include "platform/serial/serial_lines.h"
#include "platform/services/speaker.h"
#include "platform/terminal/terminal.h"

namespace pyx {

struct LinuxPlatformOptions {
  bool simulate = false;  // --simulate: all four COM slots are simulated lines
  // Where the hand-over looks when the current folder has no generator: set for an installed
  // pyx only (InstalledProgramFolder).
  std::optional<std::string> installedProgramFolder;
  // The file whose last written state the program started in this one's place is to read,
  // and the variable that gives that program its descriptor (see PassedOnFile); none if empty.
  std::string passedOnFile;
  std::string passedOnFileVariable;
};

class LinuxPlatform {
 public:
  // Binds the COM slots, opens the sound device and takes over the terminal.
  explicit LinuxPlatform(const LinuxPlatformOptions& options);
  ~LinuxPlatform();

  // Every service with the sound cues the program built on speaker() and clock().
  Context ContextWith(Sound& sound);
  Speaker& speaker() { return *speaker_; }
  Clock& clock() { return clock_; }
  // Called by main just before the terminal is released and the next program starts in this
  // one's place: the last chance for the platform to finish what it writes (the serial lines'
  // trace, for example). Nothing may draw here.
  void BeforeHandOver();
  Terminal& terminal() { return terminal_; }
  PosixProgramStarter& programStarter() { return programs_; }
  const ComBindings& bindings() const { return bindings_; }

 private:
  Environment environment_;  // every variable the platform reads or sets goes through it
  ComBindings bindings_;
  MonotonicClock monotonicClock_;
  Terminal terminal_{environment_};
  Console console_{terminal_};
  FlushingClock clock_{monotonicClock_, console_};
  Keyboard keyboard_{terminal_, console_};
  KeyCharacters keyCharacters_{keyboard_};
  BiosMemory memory_;
  SerialLines lines_;
  std::unique_ptr<Speaker> speaker_;
  PosixFiles files_;
  PosixProgramStarter programs_;  // takes LinuxPlatformOptions::installedProgramFolder
};

}  // namespace pyx
