#pragma once
// The end of a sound description: the parameter file written for the port's address and read
// back to be sure it holds what was written.

#include "pulse_train/parameter_file.h"
#include "pulse_train/pulse_description.h"
#include "platform/services/files.h"
#include "ports/port_table.h"

namespace pyx {

// Raises the write's or the read-back's error code when the file does not hold the bytes;
// gives the bytes written.
ParameterFileBytes SaveDescription(Files& files, const PortTable& portTable,
                                   const PulseDescription& description);

}  // namespace pyx
