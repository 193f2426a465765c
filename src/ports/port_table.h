#pragma once
// The PortTable: for COM1 to COM4 the I/O address of the port's modem control register
// (BIOS base address + 4), or 0 when the BIOS reports no such port.

#include <array>
#include <cstdint>

#include "platform/services/error_code.h"
#include "platform/services/memory_bytes.h"

namespace pyx {

class PortTable {
 public:
  // Entry n, for n from 1 to 4; any other index is a subscript out of range (code 9).
  uint16_t entry(int port) const {
    if (port < 1 || port > 4) throw ErrorCode(9, "port table index " + std::to_string(port));
    return entries_[port - 1];
  }
  void set(int port, uint16_t modemControlAddress) { entries_[port - 1] = modemControlAddress; }
  bool operator==(const PortTable&) const = default;

 private:
  std::array<uint16_t, 4> entries_{};
};

// The BIOS word of port n (1 to 4), read afresh as two bytes, low byte first: the port's base
// address, or 0 when the BIOS has no such port.
uint16_t BiosPortWord(MemoryBytes& memory, int port);

// Reads the BIOS serial port table byte by byte into a PortTable. Slots are never compacted.
PortTable DiscoverPorts(MemoryBytes& memory);

}  // namespace pyx
