#pragma once
// How a child program ended, for the sessions that run one (in a terminal or as a script).

#include <string>

namespace pyx::test {

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise by a signal
  int code = 0;         // exit status, when exited
  int signal = 0;       // the signal, when not exited
  bool Exited(int status) const { return exited && code == status; }
  bool KilledBy(int sig) const { return !exited && signal == sig; }
  std::string Describe() const;
  bool operator==(const ExitStatus&) const = default;
};

// From a wait status as waitpid gives it.
ExitStatus ExitStatusOf(int waitStatus);

}  // namespace pyx::test
