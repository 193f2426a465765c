/*
 * Turns a forked child into an ordinary user and finds out beforehand whether that user can reach
 * the programs and the folder of a test. BecomeOrdinaryUser lowers the limits, then changes the
 * ids when root, then drops the capabilities; the order matters, as each id change needs rights
 * that a later step takes away. CheckOrdinaryUser tries the access in a child of its own, which
 * answers in text lines on a pipe, and the parent turns these into advice. Code that runs in the
 * child reports through WriteText and WriteNumber, which allocate nothing.
 */
#include "support/ordinary_user.h"

#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/private_mount.h"

namespace pyx::test {
namespace {

// A limit lowered to the value, soft and hard; a hard limit that is lower already stays.
bool LowerLimit(int resource, rlim_t value) {
  rlimit current{};
  if (getrlimit(resource, &current) != 0) return false;
  // Raising a hard limit needs a privilege, so the smaller value is taken: a wanted 8 MiB under a
  // hard limit of 64 KiB gives 64 KiB.
  const rlim_t lowered =
      current.rlim_max == RLIM_INFINITY ? value : std::min(value, current.rlim_max);
  const rlimit wanted{lowered, lowered};
  return setrlimit(resource, &wanted) == 0;
}

// Every capability given up: permitted, effective and inheritable (root has lost them with
// its uid already; anyone else may have been given some).
bool DropCapabilities() {
  // Version 3 of this interface describes 64 capabilities in two structures of 32 bits each, so
  // both are passed, zeroed. Pid 0 means the caller.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2]{};
  return syscall(SYS_capset, &header, none) == 0;
}

void WriteText(int fd, const char* text) {
  if (write(fd, text, std::strlen(text)) < 0) {
  }
}

// Takes numbers from 0 up and fills the buffer from its end: 13 puts '3' in digits[11] and '1' in
// digits[10], then writes the two bytes from there. The loop runs at least once, so 0 is written
// as "0".
void WriteNumber(int fd, int number) {
  char digits[12];
  int at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && at > 0);
  if (write(fd, digits + at, sizeof digits - static_cast<size_t>(at)) < 0) {
  }
}

// The first folder on the path the user may not pass through (by its mode bits), or empty.
std::string FirstClosedFolder(const std::string& path, uid_t uid, gid_t gid) {
  // The search starts behind the leading slash and stops at the last one: "/root/build/pyx" tests
  // "/root" and "/root/build", not the program itself. A folder that cannot be examined counts as
  // closed.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    struct stat status{};
    if (stat(folder.c_str(), &status) != 0) return folder;
    // Just one class of mode bits applies, as in the kernel: an owner without the owner's bit is
    // refused even where others may pass.
    const mode_t search = status.st_uid == uid   ? S_IXUSR
                          : status.st_gid == gid ? S_IXGRP
                                                 : S_IXOTH;
    if ((status.st_mode & search) == 0) return folder;
  }
  return {};
}

// What to do about a program the user cannot run.
std::string WhatToDoAbout(const std::string& program, uid_t uid, gid_t gid) {
  const std::string closed = FirstClosedFolder(program, uid, gid);
  if (closed.empty())
    return "the program itself is closed to it; chmod o+rx " + program;
  return closed + " is closed to it; build in a folder every user can reach (for example "
                  "cmake -S . -B /tmp/pyx-build, not under /root) or open it with chmod o+x " +
         closed;
}

}  // namespace

const char* BecomeOrdinaryUser(const OrdinaryUser& user) noexcept {
  if (!LowerLimit(RLIMIT_MEMLOCK, user.lockedMemoryBytes)) return "setrlimit(RLIMIT_MEMLOCK)";
  if (!LowerLimit(RLIMIT_RTPRIO, 0)) return "setrlimit(RLIMIT_RTPRIO)";
  if (!LowerLimit(RLIMIT_NICE, 0)) return "setrlimit(RLIMIT_NICE)";
  if (geteuid() == 0) {
    // What a test runner as root may have given itself, a user does not start with.
    const int policy = sched_getscheduler(0);
    // SCHED_OTHER accepts only priority 0, which the empty braces give.
    const sched_param ordinary{};
    if ((policy == SCHED_FIFO || policy == SCHED_RR) &&
        sched_setscheduler(0, SCHED_OTHER, &ordinary) != 0)
      return "sched_setscheduler(SCHED_OTHER)";
    // getpriority may return -1 as a real nice value, so only errno, cleared first, tells that
    // from a failure. A negative nice value is then set back to 0.
    errno = 0;
    if (getpriority(PRIO_PROCESS, 0) < 0 && errno == 0 && setpriority(PRIO_PROCESS, 0, 0) != 0)
      return "setpriority(0)";
    // The groups and the gid go before the uid, because a process that is no longer root may not
    // change them.
    if (setgroups(0, nullptr) != 0) return "setgroups";
    if (setresgid(OrdinaryUser::kGid, OrdinaryUser::kGid, OrdinaryUser::kGid) != 0)
      return "setresgid(65534)";
    // Real, effective and saved ids all change, so the child cannot switch back.
    if (setresuid(OrdinaryUser::kUid, OrdinaryUser::kUid, OrdinaryUser::kUid) != 0)
      return "setresuid(65534)";
  }
  // EINVAL comes from a kernel without ambient capabilities, where there are none to clear.
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0UL, 0UL, 0UL) != 0 && errno != EINVAL)
    return "clearing the ambient capabilities";
  if (!DropCapabilities()) return "capset";
  return nullptr;
}

void BecomeOrdinaryUserOrExit(const OrdinaryUser& user) noexcept {
  const char* failed = BecomeOrdinaryUser(user);
  if (!failed) return;
  // Kept before the writes below, which may change errno.
  const int error = errno;
  WriteText(2, "test support: cannot become the ordinary user: ");
  WriteText(2, failed);
  WriteText(2, " failed with errno ");
  WriteNumber(2, error);
  WriteText(2, "\n");
  // Ends without exit handlers and without flushing output buffers, both of which the child shares
  // with the test by copy.
  _exit(126);
}

std::string GiveToOrdinaryUser(const std::string& folder) {
  // Without root the child stays the test's own user, so the folder is not handed over.
  if (geteuid() != 0) return {};
  if (chown(folder.c_str(), OrdinaryUser::kUid, OrdinaryUser::kGid) != 0)
    return "chown 65534:65534 " + folder + ": " + std::strerror(errno);
  return {};
}

OrdinaryUserCheck CheckOrdinaryUser(const std::vector<std::string>& programs,
                                    const std::string& folder) {
  // The child's answer, a line a problem: "user <errno> <step>", "program <errno> <index>",
  // "folder <errno>".
  int answerPipe[2];
  if (pipe(answerPipe) != 0) return {false, std::string("pipe: ") + std::strerror(errno)};
  const pid_t child = fork();
  if (child < 0) return {false, std::string("fork: ") + std::strerror(errno)};
  if (child == 0) {
    close(answerPipe[0]);
    const int out = answerPipe[1];
    if (const char* failed = BecomeOrdinaryUser(OrdinaryUser{})) {
      const int error = errno;
      WriteText(out, "user ");
      WriteNumber(out, error);
      WriteText(out, " ");
      WriteText(out, failed);
      WriteText(out, "\n");
      // Status 0 although the step failed: the line on the pipe is the answer, and any other
      // status is taken by the parent as a broken child.
      _exit(0);
    }
    for (size_t index = 0; index < programs.size(); ++index)
      if (access(programs[index].c_str(), R_OK | X_OK) != 0) {
        const int error = errno;
        WriteText(out, "program ");
        WriteNumber(out, error);
        WriteText(out, " ");
        WriteNumber(out, static_cast<int>(index));
        WriteText(out, "\n");
      }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
      const int error = errno;
      WriteText(out, "folder ");
      WriteNumber(out, error);
      WriteText(out, "\n");
    }
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or the reading below would never reach the
  // end of the pipe.
  close(answerPipe[1]);
  const ChildAnswer answer = ReadChildAnswer(answerPipe[0], child);
  if (!WIFEXITED(answer.status) || WEXITSTATUS(answer.status) != 0)
    return {true, "the child that tried the ordinary user's rights did not end normally"};

  // The same user the child acted as, for the messages and for the test of the folders.
  const uid_t uid = geteuid() == 0 ? OrdinaryUser::kUid : getuid();
  const gid_t gid = geteuid() == 0 ? OrdinaryUser::kGid : getgid();
  const std::string who = "uid " + std::to_string(uid);
  OrdinaryUserCheck check{true, {}};
  size_t at = 0;
  while (at < answer.text.size()) {
    const size_t end = answer.text.find('\n', at);
    const std::string line = answer.text.substr(at, end - at);
    at = end == std::string::npos ? answer.text.size() : end + 1;
    // For "program 13 0" the blanks are at 7 and 10, which gives error 13 and index 0. A "folder"
    // line has no second blank; the length then comes out huge and substr stops at the end of the
    // line.
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    const std::string kind = line.substr(0, first);
    const int error = std::stoi(line.substr(first + 1, second - first - 1));
    const std::string reason = std::strerror(error);
    if (kind == "user") {
      // The step's name may hold blanks itself, so the whole rest of the line is taken.
      return {false, "this system does not let the test become uid 65534 (" +
                         line.substr(second + 1) + ": " + reason + ")"};
    }
    if (kind == "program") {
      const std::string& program = programs.at(std::stoul(line.substr(second + 1)));
      check.problem += who + " cannot run " + program + " (" + reason +
                       "): " + WhatToDoAbout(program, uid, gid) + "\n";
    } else {
      check.problem += who + " cannot write in the test's folder " + folder + " (" + reason +
                       "): point TMPDIR to a folder every user can reach, such as /tmp\n";
    }
  }
  return check;
}

}  // namespace pyx::test
