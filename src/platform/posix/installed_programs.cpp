#include "platform/posix/installed_programs.h"

#include <filesystem>
#include <system_error>

namespace pyx {

std::optional<std::string> InstalledProgramFolder(const std::string& installedPyx,
                                                  const std::string& runningProgram) {
  if (installedPyx.empty()) return std::nullopt;
  namespace fs = std::filesystem;
  std::error_code failed;
  // Both resolved, so that a symbolic link to the installed pyx still counts as it.
  const fs::path running = fs::canonical(runningProgram, failed);
  if (failed) return std::nullopt;
  const fs::path installed = fs::canonical(installedPyx, failed);
  if (failed || running != installed) return std::nullopt;
  return installed.parent_path().string();
}

}  // namespace pyx
