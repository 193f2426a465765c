#include "platform/posix/posix_program_starter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/system_errors.h"
#include "platform/services/error_code.h"
#include "platform/services/escaped_text.h"

namespace pyx {
namespace {
// The name is used as it stands, in the current folder first: no search path.
std::string InCurrentFolder(const std::string& name) { return "./" + name; }
}  // namespace

// Only a name that is not there at all lets the installed program stand in: a program of that
// name that cannot be run (not executable, a FIFO) is refused as it is.
std::string PosixProgramStarter::PathOf(const std::string& name) const {
  std::string here = InCurrentFolder(name);
  struct stat info {};
  if (!installedFolder_ || lstat(here.c_str(), &info) == 0 || errno != ENOENT) return here;
  return *installedFolder_ + "/" + name;
}

void PosixProgramStarter::Check(const std::string& name) {
  const std::string path = PathOf(name);
  // Non-blocking and never a controlling terminal, so that a FIFO or a device of that name is
  // refused below instead of hanging the open or taking over a terminal.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int saved = errno;
    throw ErrorCode(ProgramErrorCode(saved), "open " + Escaped(path) + ": " + std::strerror(saved));
  }
  struct stat info {};
  int statResult = fstat(fd, &info);
  close(fd);
  if (statResult != 0 || !S_ISREG(info.st_mode)) {
    throw ErrorCode(error::kPathFileAccessError, Escaped(path) + " is not a regular file");
  }
  if (access(path.c_str(), X_OK) != 0) {
    throw ErrorCode(error::kPathFileAccessError, Escaped(path) + " is not executable");
  }
}

void PosixProgramStarter::StartInPlace(const std::string& name) {
  const std::string path = PathOf(name);
  std::string argument0 = name;
  char* const arguments[] = {argument0.data(), nullptr};
  execv(path.c_str(), arguments);
  startFailure_ = "could not start " + Escaped(path) + ": " + std::strerror(errno);
}

}  // namespace pyx
