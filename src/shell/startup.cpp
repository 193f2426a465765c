#include "shell/startup.h"

#include "shell/main_screen.h"

namespace pyx {

PortTable DiscoverPorts(MemoryBytes& memory) {
  PortTable table;
  for (int slot = 1; slot <= 4; ++slot) {
    const uint32_t word = kBiosSerialPortTable + 2 * (slot - 1);
    const uint8_t low = memory.ReadByte(word);
    const uint8_t high = memory.ReadByte(word + 1);
    if (low != 0 || high != 0) table.set(slot, static_cast<uint16_t>(high * 256 + low + 4));
  }
  return table;
}

void StartUpSequence(Context& context, RunState& run) {
  run.portTable = DiscoverPorts(context.memory);
  DrawMainScreen(context.console);
}

}  // namespace pyx
