#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/posix/system_errors.h"
#include "platform/services/error_code.h"
#include "platform/services/escaped_text.h"

namespace pyx {
namespace {

// what names a path: it is shown escaped.
[[noreturn]] void Fail(int errnoValue, const std::string& what) {
  throw ErrorCode(FileErrorCode(errnoValue), Escaped(what) + ": " + std::strerror(errnoValue));
}

// A missing folder is "path not found", not "file not found".
[[noreturn]] void FailOpen(int errnoValue, const std::string& folder, const std::string& what) {
  if (errnoValue == ENOENT && access(folder.c_str(), F_OK) != 0) {
    throw ErrorCode(error::kPathNotFound,
                    Escaped(what + ": folder " + folder) + " does not exist");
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

// "." + name + "." and six letters, as mkstemp makes them.
std::string TemporaryName(const std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t random[6] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    const auto now =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<uint8_t>((now >> (8 * i)) ^ static_cast<uint64_t>(getpid()));
  }
  std::string temporary = "." + name + ".";
  for (uint8_t byte : random) temporary += kLetters[byte % (sizeof kLetters - 1)];
  return temporary;
}

}  // namespace

void PosixFiles::ReplaceFile(const std::string& name, std::span<const uint8_t> bytes) {
  // Written beside the target and renamed over it, so a failure never leaves a part of a file
  // behind, and a symbolic link of that name is replaced rather than written through. The
  // new file has no name until just before the rename, so a kill leaves nothing behind either.
  const std::string path = PathOf(name);
  if (seams_.withoutUnnamedFiles || !ReplaceThroughUnnamedFile(name, bytes))
    ReplaceThroughNamedFile(name, bytes);
  SyncFolder(path);
}

bool PosixFiles::ReplaceThroughUnnamedFile(const std::string& name,
                                           std::span<const uint8_t> bytes) {
  const std::string path = PathOf(name);
  int fd;
  do {
    fd = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // EISDIR from kernels before O_TMPFILE, EOPNOTSUPP or EINVAL from file systems without it:
    // nothing was made, and the named road is taken instead.
    if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) return false;
    FailOpen(errno, folder_, "create " + path);
  }
  std::string temporary;
  try {
    WriteAll(fd, bytes, "a new " + path);
    if (fsync(fd) != 0) Fail(errno, "flush a new " + path);
    if (seams_.beforeNaming) seams_.beforeNaming();
    const std::optional<std::string> named = LinkUnnamedFile(fd, name);
    if (!named) {
      close(fd);
      return false;
    }
    temporary = *named;
    if (rename(temporary.c_str(), path.c_str()) != 0) Fail(errno, "rename to " + path);
  } catch (...) {
    close(fd);
    if (!temporary.empty()) unlink(temporary.c_str());
    throw;
  }
  Keep(name, fd);
  return true;
}

// A name beside the target for the unnamed file, one that nothing else has: through /proc for
// any user, or AT_EMPTY_PATH (which needs CAP_DAC_READ_SEARCH) where /proc is not mounted.
// nullopt when neither way is open here.
std::optional<std::string> PosixFiles::LinkUnnamedFile(int fd, const std::string& name) const {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0;; ++attempt) {
    std::string temporary = PathOf(TemporaryName(name));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return temporary;
    int failure = errno;
    if (failure == ENOENT) {
      if (linkat(fd, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) == 0) return temporary;
      if (errno == ENOENT || errno == EPERM) return std::nullopt;
      failure = errno;
    }
    if (failure != EEXIST || attempt == 99) Fail(failure, "name a new " + PathOf(name));
  }
}

void PosixFiles::ReplaceThroughNamedFile(const std::string& name,
                                         std::span<const uint8_t> bytes) {
  const std::string path = PathOf(name);
  std::string temporary = PathOf("." + name + ".XXXXXX");
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) FailOpen(errno, folder_, "create " + path);
  try {
    WriteAll(fd, bytes, temporary);
    if (fsync(fd) != 0) Fail(errno, "flush " + temporary);
    if (seams_.beforeNaming) seams_.beforeNaming();
    // mkstemp makes the file private; give it the usual permissions of a new file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    if (rename(temporary.c_str(), path.c_str()) != 0) Fail(errno, "rename to " + path);
  } catch (...) {
    close(fd);
    unlink(temporary.c_str());
    throw;
  }
  Keep(name, fd);
}

void PosixFiles::Keep(const std::string& name, int fd) {
  auto [kept, fresh] = written_.try_emplace(name, fd);
  if (!fresh) {
    close(kept->second);
    kept->second = fd;
  }
  if (passedOn_ && passedOn_->name == name) {
    // Not closed on exec: the next program reads the file through it.
    fcntl(fd, F_SETFD, 0);
    passedOn_->environment.set(passedOn_->variable, std::to_string(fd));
  }
}

PosixFiles::~PosixFiles() {
  for (const auto& [name, fd] : written_) close(fd);
}

std::vector<uint8_t> PosixFiles::ReadBackWritten(const std::string& name) {
  const auto kept = written_.find(name);
  if (kept == written_.end()) return ReadFile(name);
  const std::string what = "read back " + PathOf(name);
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = pread(kept->second, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, what);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

bool PosixFiles::StillNamesWritten(const std::string& name) {
  const auto kept = written_.find(name);
  if (kept == written_.end()) return false;
  struct stat written {}, named {};
  if (fstat(kept->second, &written) != 0 || stat(PathOf(name).c_str(), &named) != 0) return false;
  return written.st_dev == named.st_dev && written.st_ino == named.st_ino;
}

// The rename is only on disk once the folder is: without this a power cut can bring the old
// file back, or none.
void PosixFiles::SyncFolder(const std::string& path) const {
  int fd;
  do {
    fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(errno, "flush the folder of " + path);
  const int synced = fsync(fd);
  const int failure = errno;
  close(fd);
  // EINVAL: a file system that cannot flush a folder; the rename stands as it is.
  if (synced != 0 && failure != EINVAL) Fail(failure, "flush the folder of " + path);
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

namespace {

using Unreadable = PassedOnFileUnreadable;

// Up to limit bytes from the start of the open file (a passed-on descriptor stands at the end
// of what was written); the descriptor is closed.
std::vector<uint8_t> ReadStartAndClose(int fd, size_t limit) {
  std::vector<uint8_t> bytes(limit);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      close(fd);
      throw Unreadable(Unreadable::Why::CannotRead, std::strerror(saved));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

std::optional<int> PassedOnDescriptor(const std::string& folder, const PassedOnFile& file) {
  const std::optional<std::string> number = file.environment.get(file.variable);
  if (!number || number->empty() || number->size() > 9 ||
      number->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int fd = std::stoi(*number);
  struct stat passed {}, named {}, place {};
  if (fstat(fd, &passed) != 0 || !S_ISREG(passed.st_mode)) return std::nullopt;
  if (stat((folder + "/" + file.name).c_str(), &named) == 0 && named.st_dev == passed.st_dev &&
      named.st_ino == passed.st_ino)
    return fd;
  if (passed.st_nlink == 0 && stat(folder.c_str(), &place) == 0 && place.st_dev == passed.st_dev)
    return fd;
  return std::nullopt;
}

}  // namespace

std::vector<uint8_t> ReadPassedOnFile(const std::string& folder, const PassedOnFile& file,
                                      size_t limit) {
  if (const std::optional<int> passed = PassedOnDescriptor(folder, file))
    return ReadStartAndClose(*passed, limit);
  const std::string path = folder + "/" + file.name;
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) throw Unreadable(Unreadable::Why::Missing, std::strerror(errno));
    throw Unreadable(Unreadable::Why::CannotOpen, std::strerror(errno));
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    throw Unreadable(Unreadable::Why::NotRegular, "not a regular file");
  }
  return ReadStartAndClose(fd, limit);
}

}  // namespace pyx
