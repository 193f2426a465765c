/*
 * Turns a raw wait status into an exit code or a signal number, and puts that result into words
 * for messages.
 */
#include "support/exit_status.h"

#include <sys/wait.h>

#include <cstring>

namespace pyx::test {

std::string ExitStatus::Describe() const {
  if (exited) return "exit status " + std::to_string(code);
  return std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

ExitStatus ExitStatusOf(int waitStatus) {
  ExitStatus result;
  if (WIFEXITED(waitStatus)) {
    result.exited = true;
    result.code = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    result.signal = WTERMSIG(waitStatus);
  }
  // A status of neither kind keeps the defaults.
  return result;
}

}  // namespace pyx::test
