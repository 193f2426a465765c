/*
 * Gives the calling process its own mount namespace, mounts a tmpfs there and collects a child's
 * answer from a pipe. TakePrivateMountNamespace has to succeed before MountTmpfs, which needs the
 * rights and the privacy it brings.
 */
#include "support/private_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pyx::test {
namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  // A short write counts as a failure, since the kernel takes an id map in a single write.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

}  // namespace

std::string TakePrivateMountNamespace() {
  // Read before unshare: in a new user namespace without a map the process no longer sees its own
  // ids.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("unshare of a user namespace: ") + std::strerror(errno);
    // The kernel refuses gid_map from an unprivileged process until setgroups is denied. "0 1000
    // 1" maps one id, root inside to 1000 outside.
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "cannot map the user into its namespace";
  }
  // The copied mounts may still be shared with the old namespace, and a new mount would then show
  // up there too.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private: ") + std::strerror(errno);
  return {};
}

std::string MountTmpfs(const std::string& folder, const std::string& options) {
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::string("mount tmpfs: ") + std::strerror(errno);
  return {};
}

ChildAnswer ReadChildAnswer(int readFd, int child) {
  ChildAnswer answer;
  char buffer[4096];
  // Reads to the end before waiting: a child blocked on a full pipe would never exit. The caller
  // must have closed its own write end.
  for (ssize_t n; (n = read(readFd, buffer, sizeof buffer)) > 0;)
    answer.text.append(buffer, static_cast<size_t>(n));
  close(readFd);
  waitpid(child, &answer.status, 0);
  return answer;
}

}  // namespace pyx::test
