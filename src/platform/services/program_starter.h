#pragma once
// Starting another program in this one's place.

#include <string>

namespace pyx {

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Checks that the program in the current folder can be started: raises 53 when it is
  // missing, 75 when it is not a regular executable file, 67 when too many files are open.
  virtual void Check(const std::string& name) = 0;
  // Replaces this process with the program, with no arguments and the environment kept.
  // Returns only in a fake, or when the start itself failed after the check.
  virtual void StartInPlace(const std::string& name) = 0;
};

}  // namespace pyx
