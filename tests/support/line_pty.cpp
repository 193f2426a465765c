/*
 * Holds the master side of a pseudo-terminal under its slave's path, and compares two readings of
 * a terminal's settings and exclusive flag. A test calls StateOf before and after a step and
 * passes both readings to SameState, whose failure names the groups that differ.
 */
#include "support/line_pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pyx::test {

LinePty::LinePty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  // Reached only with a working master, so an empty path means that none was made. ptsname answers
  // in a buffer of its own, which the string copies.
  path_ = ptsname(master_);
}

LinePty::~LinePty() { HangUp(); }

void LinePty::HangUp() {
  // The reset to -1 lets a test hang up early and the destructor run later without closing a
  // number that was reused meanwhile.
  if (master_ >= 0) close(master_);
  master_ = -1;
}

TtyState StateOf(int fd) {
  TtyState state;
  if (tcgetattr(fd, &state.attributes) != 0) ADD_FAILURE() << "TCGETS: " << std::strerror(errno);
  if (ioctl(fd, TIOCGEXCL, &state.exclusive) != 0)
    ADD_FAILURE() << "TIOCGEXCL: " << std::strerror(errno);
  return state;
}

::testing::AssertionResult SameState(const TtyState& after, const TtyState& before) {
  const termios& a = after.attributes;
  const termios& b = before.attributes;
  std::string changed;
  if (a.c_iflag != b.c_iflag) changed += " c_iflag";
  if (a.c_oflag != b.c_oflag) changed += " c_oflag";
  if (a.c_cflag != b.c_cflag) changed += " c_cflag";
  if (a.c_lflag != b.c_lflag) changed += " c_lflag";
  if (std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0) changed += " c_cc";
  if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) changed += " speed";
  if (after.exclusive != before.exclusive) changed += " exclusive mode";
  if (changed.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "changed:" << changed;
}

}  // namespace pyx::test
