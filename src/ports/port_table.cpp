/*
 * Reads the BIOS port words for COM1 to COM4 into a table, leaving 0 where there is no port.
 */
#include "ports/port_table.h"

#include "platform/services/port_addresses.h"

namespace pyx {

uint16_t BiosPortWord(MemoryBytes& memory, int port) {
  const uint32_t address = BiosPortWordAddress(static_cast<size_t>(port - 1));
  const uint8_t low = memory.ReadByte(address);
  const uint8_t high = memory.ReadByte(address + 1);
  // Bytes F8h and 03h give 3 * 256 + 248 = 1016, which is 3F8h.
  return static_cast<uint16_t>(high * 256 + low);
}

PortTable DiscoverPorts(MemoryBytes& memory) {
  PortTable table;
  for (int port = 1; port <= 4; ++port) {
    const uint16_t base = BiosPortWord(memory, port);
    if (base != 0) table.set(port, ModemControlAddress(base));
  }
  return table;
}

}  // namespace pyx
