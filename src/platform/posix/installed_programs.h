#pragma once
// Where an installed pyx finds the programs installed with it. A pyx run from anywhere else
// (its build folder, a copy) looks nowhere but the current folder.

#include <optional>
#include <string>

namespace pyx {

// The folder of installedPyx when the running program is that very file (runningProgram, as
// /proc/self/exe names it); nullopt otherwise, or when either path cannot be resolved.
std::optional<std::string> InstalledProgramFolder(const std::string& installedPyx,
                                                  const std::string& runningProgram = "/proc/self/exe");

}  // namespace pyx
