#pragma once
// The checks of a described pulse train before it is written: both times in range, a port
// number the port table has.

#include <optional>

#include "pulse/describe_form.h"
#include "pulse_train/pulse_description.h"
#include "ports/port_table.h"

namespace pyx {

// The field the checks send the user back to, or none when the description is sound. The port
// is as typed; the description holds it as a whole number.
std::optional<FormField> FirstRefusedField(const PulseDescription& description, double port,
                                           const PortTable& portTable);

// The port as a whole number, held within int's range so that any typed value can be stored.
int WholePort(double port);

}  // namespace pyx
