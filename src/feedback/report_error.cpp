/*
 * Words an error code, as in " 5 number error,", and restarts when one is reported.
 */
#include "feedback/report_error.h"

#include "shell/run_control.h"

namespace pyx {

std::string ErrorMessage(int16_t code) { return " " + std::to_string(code) + " number error,"; }

void ReportError(Context&, int16_t) { RestartProgram(); }

}  // namespace pyx
