#pragma once
// The serial-line layer: a write to a bound slot's modem control register (base + 4) sets that
// slot's DTR (bit 0) and RTS (bit 1).

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/io_ports.h"
#include "platform/serial/com_bindings.h"

namespace pyx {

class SerialLines : public IoPorts {
 public:
  // tracePath: when set, every line driven in this run is written there as a value change dump.
  SerialLines(const ComBindings& bindings, Clock& clock, std::optional<std::string> tracePath);
  ~SerialLines() override;
  void WriteByte(uint16_t port, uint8_t value) override;

 private:
  const ComBindings& bindings_;
  Clock& clock_;
  std::optional<std::string> tracePath_;
};

}  // namespace pyx
