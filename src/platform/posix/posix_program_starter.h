#pragma once
// Starts a program in this process's place with execv: the one in the current folder, or else
// the one installed beside an installed pyx.

#include <optional>
#include <string>
#include <utility>

#include "platform/services/program_starter.h"

namespace pyx {

class PosixProgramStarter : public ProgramStarter {
 public:
  // installedFolder: where the installed programs are, for a pyx that runs installed.
  explicit PosixProgramStarter(std::optional<std::string> installedFolder = std::nullopt)
      : installedFolder_(std::move(installedFolder)) {}
  void Check(const std::string& name) override;
  // On success this never returns. If execv fails it returns, so that the caller can give the
  // terminal back before it says why (startFailure) and exits with 127.
  void StartInPlace(const std::string& name) override;
  const std::string& startFailure() const { return startFailure_; }

 private:
  // The current folder's program, or else the installed one when the current folder has none.
  std::string PathOf(const std::string& name) const;
  std::optional<std::string> installedFolder_;
  std::string startFailure_;
};

}  // namespace pyx
