#include "wave/scan_ports.h"

#include "shell/run_control.h"

namespace pyx {

void ScanPorts(Context&) { RestartProgram(); }

}  // namespace pyx
