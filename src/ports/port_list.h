#pragma once
// pyx --ports: the four COM slots as this run binds them, for scripts and bug reports.

#include <string>

#include "platform/serial/com_bindings.h"

namespace pyx {

// One line a slot, COM1 first: the slot, its base address as the BIOS table shows it (0: no
// port, or a device that is not there), its line (a device path, "sim", "sim:DEVICE" for a sim
// line with a device under test on it, or "none"), and how it came to be bound so.
//   COM1  3F8h  /dev/ttyS0    found in sysfs
//   COM2  2F8h  sim           PYX_COM2=sim
//   COM4  2E8h  sim:cts=rts+120us  PYX_COM4=sim:cts=rts+120us
//   COM3    0h  /dev/ttyUSB0  PYX_COM3=/dev/ttyUSB0, no such device
std::string ListComSlots(const ComBindingSources& sources);

}  // namespace pyx
