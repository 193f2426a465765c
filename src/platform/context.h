#pragma once
// Every platform service a screen may use, built once at start-up: real ones in the programs,
// fakes in the tests. There are no globals; everything reaches the screens through this.

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/io_ports.h"
#include "platform/keyboard.h"
#include "platform/memory_bytes.h"
#include "platform/program_starter.h"
#include "platform/sound.h"

namespace pyx {

struct Context {
  Console& console;
  Keyboard& keyboard;
  MemoryBytes& memory;
  IoPorts& ports;
  Sound& sound;
  Clock& clock;
  Files& files;
  ProgramStarter& programs;
};

}  // namespace pyx
