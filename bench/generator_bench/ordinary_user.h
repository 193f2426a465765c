#pragma once
// This benchmark run again in a child process, for a part of its table: as it is, or as an
// ordinary user (uid 65534 with no groups and the limits of a Debian login: 8 MiB of locked
// memory, no real-time priority, no nice below 0) from a copy of the program in a folder of its
// own that the user can run, and from a copy given the two file capabilities the package gives
// an installed tocsa.com.

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace pyx::bench {

inline constexpr uid_t kOrdinaryUserId = 65534;
inline constexpr rlim_t kDefaultLockLimitBytes = 8 * 1024 * 1024;
inline constexpr const char* kTimingCapabilities = "cap_sys_nice,cap_ipc_lock=ep";

class ProgramCopies {
 public:
  ProgramCopies() {
    char folder[] = "/tmp/generator_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0) {
      note_ = std::string("cannot make a folder in /tmp for the ordinary user's copy: ") +
              std::strerror(errno);
      return;
    }
    folder_ = folder;
    if (!CopySelf(folder_ + "/generator_bench")) return;
    plain_ = folder_ + "/generator_bench";
    if (!CopySelf(folder_ + "/generator_bench-capabilities")) return;
    const std::string withCapabilities = folder_ + "/generator_bench-capabilities";
    const int status = RunSetcap(withCapabilities);
    if (status == 0) {
      withCapabilities_ = withCapabilities;
    } else {
      note_ = status == 127 ? "setcap was not found (Debian package libcap2-bin)"
                            : "setcap " + std::string(kTimingCapabilities) + " failed";
      note_ += ": the column of the ordinary user with tocsa.com's capabilities is left out";
    }
  }
  ~ProgramCopies() {
    if (!plain_.empty()) unlink(plain_.c_str());
    unlink((folder_ + "/generator_bench-capabilities").c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  ProgramCopies(const ProgramCopies&) = delete;
  ProgramCopies& operator=(const ProgramCopies&) = delete;

  // Empty when it could not be made; note() says why.
  const std::string& plain() const { return plain_; }
  const std::string& withCapabilities() const { return withCapabilities_; }
  const std::string& note() const { return note_; }

 private:
  bool CopySelf(const std::string& path) {
    const int from = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    bool copied = from >= 0 && to >= 0;
    char buffer[1 << 16];
    while (copied) {
      const ssize_t got = read(from, buffer, sizeof buffer);
      if (got <= 0) {
        copied = got == 0;
        break;
      }
      copied = write(to, buffer, static_cast<size_t>(got)) == got;
    }
    copied = copied && fchmod(to, 0755) == 0;
    if (from >= 0) close(from);
    if (to >= 0 && close(to) != 0) copied = false;
    if (!copied) note_ = "cannot copy this program to " + path + ": " + std::strerror(errno);
    return copied;
  }

  // setcap's exit status; 127 when it is not there.
  static int RunSetcap(const std::string& path) {
    const char* arguments[] = {"setcap", kTimingCapabilities, path.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "setcap", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0)
      return 127;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
  }

  std::string folder_;
  std::string plain_;
  std::string withCapabilities_;
  std::string note_;
};

// The benchmark has no other thread when it forks, so the child may say what failed.
[[noreturn]] inline void FailInChild(const char* what) {
  const char* reason = std::strerror(errno);
  const char prefix[] = "generator_bench: ";
  ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
  ignored = write(STDERR_FILENO, what, std::strlen(what));
  ignored = write(STDERR_FILENO, ": ", 2);
  ignored = write(STDERR_FILENO, reason, std::strlen(reason));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  _exit(127);
}

// In the child: the limits first, while it may still set them, then the user.
inline void BecomeOrdinaryUser() {
  const rlimit lock{kDefaultLockLimitBytes, kDefaultLockLimitBytes};
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_MEMLOCK, &lock) != 0) FailInChild("setrlimit RLIMIT_MEMLOCK 8 MiB");
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0) FailInChild("setrlimit RLIMIT_RTPRIO 0");
  if (setrlimit(RLIMIT_NICE, &none) != 0) FailInChild("setrlimit RLIMIT_NICE 0");
  if (setpriority(PRIO_PROCESS, 0, 0) != 0) FailInChild("setpriority 0");
  if (setgroups(0, nullptr) != 0) FailInChild("setgroups");
  if (setresgid(kOrdinaryUserId, kOrdinaryUserId, kOrdinaryUserId) != 0)
    FailInChild("setresgid 65534");
  if (setresuid(kOrdinaryUserId, kOrdinaryUserId, kOrdinaryUserId) != 0)
    FailInChild("setresuid 65534");
}

// Runs program with arguments, as the ordinary user when asked, and returns its standard
// output; nothing, with the reason on standard error, when it could not be run or failed.
inline std::optional<std::string> RunAndRead(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             bool asOrdinaryUser) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (asOrdinaryUser) BecomeOrdinaryUser();
    if (dup2(output[1], STDOUT_FILENO) < 0) FailInChild("dup2");
    execv(program.c_str(), argv.data());
    FailInChild(program.c_str());
  }
  close(output[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(output[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "generator_bench: %s %s failed\n", program.c_str(),
                 arguments.empty() ? "" : arguments.front().c_str());
    return std::nullopt;
  }
  return text;
}

}  // namespace pyx::bench
