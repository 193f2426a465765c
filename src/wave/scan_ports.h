#pragma once
// The port report: the four BIOS serial port entries with their addresses.

#include "platform/pc/context.h"

namespace pyx {

// Lists the ports, waits for a key and ends in RestartProgram.
[[noreturn]] void ScanPorts(Context& context);

}  // namespace pyx
