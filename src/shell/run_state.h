#pragma once
// Everything one run of the program holds, from one start-up to the next restart.

#include "pulse_train/pulse_description.h"
#include "ports/port_table.h"

namespace pyx {

struct RunState {
  PortTable portTable;
  // Its port is the current port number: chosen in the Workout pull-down or typed into the form.
  PulseDescription description;
};

}  // namespace pyx
