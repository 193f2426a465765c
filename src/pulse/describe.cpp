#include "pulse/describe.h"

#include "shell/run_control.h"

namespace pyx {

void DescribePulse(Context&, const PortTable&, PulseDescription&) { RestartProgram(); }

}  // namespace pyx
