#include "platform/serial/serial_lines.h"

#include "platform/error_code.h"

namespace pyx {

SerialLines::SerialLines(const ComBindings& bindings, Clock& clock,
                         std::optional<std::string> tracePath)
    : bindings_(bindings), clock_(clock), tracePath_(std::move(tracePath)) {}

SerialLines::~SerialLines() = default;

void SerialLines::WriteByte(uint16_t port, uint8_t) {
  throw ErrorCode(error::kIllegalFunctionCall, "no line at port " + std::to_string(port));
}

}  // namespace pyx
