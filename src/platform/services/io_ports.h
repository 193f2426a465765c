#pragma once
// I/O port writes; on a UART's modem control register (base + 4) bit 0 is DTR and bit 1 RTS.

#include <cstdint>

namespace pyx {

class IoPorts {
 public:
  virtual ~IoPorts() = default;
  // Done when it returns; a port that nothing answers raises code 5.
  virtual void WriteByte(uint16_t port, uint8_t value) = 0;
};

}  // namespace pyx
