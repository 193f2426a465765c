#pragma once
// Every platform service a screen may use, built once at start-up: real ones in the programs,
// fakes in the tests. Everything reaches the screens through this; the only globals are below
// the terminal, where a signal handler and exit() can reach nothing else (terminal.cpp,
// terminal_signals.cpp).

#include "platform/pc/console.h"
#include "platform/pc/key_characters.h"
#include "platform/pc/keyboard.h"
#include "platform/services/clock.h"
#include "platform/services/files.h"
#include "platform/services/io_ports.h"
#include "platform/services/memory_bytes.h"
#include "platform/services/program_starter.h"
#include "platform/services/sound.h"

namespace pyx {

struct Context {
  Console& console;
  Keyboard& keyboard;            // whole keys
  KeyCharacters& keyCharacters;  // one character at a time, a scan code owed across screens
  MemoryBytes& memory;
  IoPorts& ports;
  Sound& sound;
  Clock& clock;
  Files& files;
  ProgramStarter& programs;
};

}  // namespace pyx
