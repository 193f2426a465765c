#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error_code.h"
#include "platform/system_errors.h"

namespace pyx {
namespace {

[[noreturn]] void Fail(int errnoValue, const std::string& what) {
  throw ErrorCode(FileErrorCode(errnoValue), what + ": " + std::strerror(errnoValue));
}

// A missing folder is "path not found", not "file not found".
[[noreturn]] void FailOpen(int errnoValue, const std::string& folder, const std::string& what) {
  if (errnoValue == ENOENT && access(folder.c_str(), F_OK) != 0) {
    throw ErrorCode(error::kPathNotFound, what + ": folder " + folder + " does not exist");
  }
  Fail(errnoValue, what);
}

void WriteAll(int fd, std::span<const uint8_t> bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "write " + path);
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void PosixFiles::ReplaceFile(const std::string& name, std::span<const uint8_t> bytes) {
  // Written beside the target and renamed over it, so a failure never leaves a part of a file
  // behind, and a symbolic link of that name is replaced rather than written through.
  const std::string path = PathOf(name);
  std::string temporary = PathOf("." + name + ".XXXXXX");
  int fd = mkstemp(temporary.data());
  if (fd < 0) FailOpen(errno, folder_, "create " + path);
  try {
    WriteAll(fd, bytes, temporary);
    if (fsync(fd) != 0) Fail(errno, "flush " + temporary);
    if (close(fd) != 0) {
      fd = -1;
      Fail(errno, "close " + temporary);
    }
    fd = -1;
    // mkstemp makes the file private; give it the usual permissions of a new file.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0666 & ~mask);
    if (rename(temporary.c_str(), path.c_str()) != 0) Fail(errno, "rename to " + path);
  } catch (...) {
    // cppcheck-suppress knownConditionTrueFalse ; it misses the fd = -1 before the throws above
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    throw;
  }
}

std::vector<uint8_t> PosixFiles::ReadFile(const std::string& name) {
  const std::string path = PathOf(name);
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailOpen(errno, folder_, "open " + path);
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      close(fd);
      Fail(saved, "read " + path);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return bytes;
}

}  // namespace pyx
