#pragma once
// Starts a program of the current folder in this process's place with execv.

#include "platform/program_starter.h"

namespace pyx {

class PosixProgramStarter : public ProgramStarter {
 public:
  void Check(const std::string& name) override;
  // On success this never returns; if execv fails it says so on stderr and exits with 127.
  void StartInPlace(const std::string& name) override;
};

}  // namespace pyx
