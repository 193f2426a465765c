#include "wave/workout.h"

#include "shell/run_control.h"

namespace pyx {

void Workout(Context&, const PortTable&, int) { RestartProgram(); }

}  // namespace pyx
