#pragma once
// Starts a program of the current folder in this process's place with execv.

#include "platform/program_starter.h"

namespace pyx {

class PosixProgramStarter : public ProgramStarter {
 public:
  void Check(const std::string& name) override;
  // On success this never returns. If execv fails it returns, so that the caller can give the
  // terminal back before it says why (startFailure) and exits with 127.
  void StartInPlace(const std::string& name) override;
  const std::string& startFailure() const { return startFailure_; }

 private:
  std::string startFailure_;
};

}  // namespace pyx
