// The line layer on pseudo-terminals the tests make themselves (never a real serial port), and
// the real system calls on paths that are no serial device at all.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "fakes/fake_clock.h"
#include "platform/serial/device_line.h"
#include "platform/serial/modem_ioctl.h"
#include "platform/serial/serial_lines.h"
#include "support/error_of.h"
#include "support/line_pty.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

using Pty = test::LinePty;

// The real system calls, except that a pseudo-terminal has no modem lines (TIOCMGET and
// TIOCMSET give ENOTTY): those two keep a word here and make a real TCGETS instead, so that
// the kernel's own failures of the descriptor still come through.
class PtyCalls : public TtyCalls {
 public:
  int Open(const std::string& path, int& fd) override {
    ++opens;
    return real.Open(path, fd);
  }
  int Lock(int fd) override { return real.Lock(fd); }
  int GetAttributes(int fd, termios& attributes) override { return real.GetAttributes(fd, attributes); }
  int SetAttributes(int fd, const termios& attributes) override {
    return real.SetAttributes(fd, attributes);
  }
  int MakeExclusive(int fd) override { return real.MakeExclusive(fd); }
  int ClearExclusive(int fd) override { return real.ClearExclusive(fd); }
  int GetModemWord(int fd, int& value) override {
    termios ignored{};
    if (int failure = real.GetAttributes(fd, ignored)) return failure;
    value = word;
    return 0;
  }
  int SetModemWord(int fd, int value) override {
    termios ignored{};
    if (int failure = real.GetAttributes(fd, ignored)) return failure;
    word = value;
    return 0;
  }
  bool RefersTo(int fd, const std::string& path) override { return real.RefersTo(fd, path); }
  int GroupOf(const std::string& path, NodeGroup& group) override {
    return real.GroupOf(path, group);
  }
  void Close(int fd) override { real.Close(fd); }

  TtyCalls& real = SystemTtyCalls();
  int word = 0;
  int opens = 0;
};

ComBindings DeviceOnCom1(const std::string& path) {
  ComBindings bindings;
  bindings.slots[0] = ComSlot{ComSlot::Kind::Device, path, 0x3F8};
  return bindings;
}

using test::CodeOf;

struct PtyLine {
  explicit PtyLine(const Pty& pty)
      : environment(std::make_shared<std::map<std::string, std::string>>()),
        lines(DeviceOnCom1(pty.path()), clock, std::nullopt,
              SerialLineOptions{Environment::Over(environment), &calls}) {}
  FakeClock clock;
  PtyCalls calls;
  std::shared_ptr<std::map<std::string, std::string>> environment;
  SerialLines lines;
};

TEST(SerialPty, AfterTheOpenCarrierAndHangUpNoLongerMatterAndTheLineIsLocked) {
  Pty pty;
  {
    const int fd = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios attributes{};
    ASSERT_EQ(tcgetattr(fd, &attributes), 0);
    attributes.c_cflag |= HUPCL | CRTSCTS;
    attributes.c_cflag &= ~CLOCAL;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &attributes), 0);
    close(fd);
  }
  PtyLine line(pty);
  line.lines.WriteByte(0x3FC, 1);

  const int look = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(look, 0) << std::strerror(errno);
  termios attributes{};
  ASSERT_EQ(tcgetattr(look, &attributes), 0);
  EXPECT_EQ(attributes.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  EXPECT_EQ(attributes.c_cflag & (HUPCL | CRTSCTS), tcflag_t{0});
  EXPECT_EQ(flock(look, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(look);

  // A second program gets "Device Unable !" instead of fighting over the line.
  PtyLine second(pty);
  EXPECT_EQ(CodeOf([&] { second.lines.WriteByte(0x3FC, 3); }), error::kDeviceUnavailable);
}

// The codes of the tries, each a first write through a fresh serial layer with the real
// system calls, in a child process that is not root (root opens an exclusive device all the
// same): the child becomes the nobody user, who is given the device first.
std::vector<int> CodesOfTriesAsUnprivileged(const std::string& path, int tries) {
  if (geteuid() == 0 && chown(path.c_str(), 65534, 65534) != 0) {
    ADD_FAILURE() << "chown " << path << ": " << std::strerror(errno);
    return {};
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
    for (int i = 0; i < tries; ++i) {
      FakeClock clock;
      SerialLines lines(DeviceOnCom1(path), clock, std::nullopt,
                        SerialLineOptions{Environment::InMemory(), nullptr});
      const unsigned char code =
          static_cast<unsigned char>(CodeOf([&] { lines.WriteByte(0x3FC, 1); }).value_or(0));
      if (write(pipeFds[1], &code, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  std::vector<int> codes;
  unsigned char code = 0;
  while (read(pipeFds[0], &code, 1) == 1) codes.push_back(code);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not run";
  return codes;
}

// A pseudo-terminal has no modem lines. It is refused with " 75 number error," each time, and
// left as it was found: no setting changed, not exclusive, so the next open gets in too.
TEST(SerialPty, ADeviceWithoutModemLinesIsRefusedAsItWasFoundEachTime) {
  Pty pty;
  const int look = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(look, 0) << std::strerror(errno);
  {
    // Settings that the open would change if it got that far.
    termios attributes{};
    ASSERT_EQ(tcgetattr(look, &attributes), 0);
    attributes.c_cflag |= HUPCL | CRTSCTS;
    attributes.c_cflag &= ~CLOCAL;
    ASSERT_EQ(tcsetattr(look, TCSANOW, &attributes), 0);
  }
  const test::TtyState before = test::StateOf(look);
  EXPECT_EQ(CodesOfTriesAsUnprivileged(pty.path(), 2),
            (std::vector<int>{error::kPathFileAccessError, error::kPathFileAccessError}));
  EXPECT_TRUE(test::SameState(test::StateOf(look), before));
  close(look);
}

// The descriptor is not close-on-exec and its number is in the environment given on, so the
// program started in pyx's place finds it open on the same device.
TEST(SerialPty, TheDescriptorAndItsNumberSurviveExecv) {
  Pty pty;
  PtyLine line(pty);
  line.lines.WriteByte(0x3FC, 1);
  line.lines.PrepareHandOver();
  const std::string fd = line.environment->at("PYX_LINE_FD_COM1");
  const int closing = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(closing, 0);

  auto runAfterExec = [&](const std::string& number) {
    std::string variable = "PYX_LINE_FD_COM1=" + number;
    std::string expected = "PTY=" + pty.path();
    std::string script = "[ \"$(readlink /proc/$$/fd/$PYX_LINE_FD_COM1)\" = \"$PTY\" ]";
    std::string shell = "/bin/sh", dashC = "-c";
    char* arguments[] = {shell.data(), dashC.data(), script.data(), nullptr};
    char* environment[] = {variable.data(), expected.data(), nullptr};
    const pid_t child = fork();
    if (child == 0) {
      execve("/bin/sh", arguments, environment);
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(runAfterExec(fd), 0);
  EXPECT_NE(runAfterExec(std::to_string(closing)), 0) << "the check can tell a closed one";
  close(closing);
}

TEST(SerialPty, TheLineHandedOverIsTakenUpWithoutOpeningTheDeviceAgain) {
  Pty pty;
  PtyLine pyx(pty);
  pyx.lines.WriteByte(0x3FC, 1);
  const int fd = pyx.lines.deviceLine(0)->fd();
  FakeClock clock;
  PtyCalls calls;
  SerialLines tocsa(DeviceOnCom1(pty.path()), clock, std::nullopt,
                    SerialLineOptions{Environment::Over(pyx.environment), &calls});
  tocsa.LineAt(0x3FC).Set(true, true);
  EXPECT_EQ(calls.opens, 0);
  EXPECT_EQ(tocsa.deviceLine(0)->fd(), fd);

  // A number that is open, but on something else, is not taken for the line.
  Pty other;
  PtyLine elsewhere(other);
  elsewhere.lines.WriteByte(0x3FC, 1);
  (*pyx.environment)["PYX_LINE_FD_COM1"] = elsewhere.environment->at("PYX_LINE_FD_COM1");
  PtyCalls freshCalls;
  SerialLines third(DeviceOnCom1(pty.path()), clock, std::nullopt,
                    SerialLineOptions{Environment::Over(pyx.environment), &freshCalls});
  EXPECT_EQ(CodeOf([&] { third.LineAt(0x3FC); }), error::kDeviceUnavailable)
      << "it opens the device, which pyx still holds locked";
  EXPECT_EQ(freshCalls.opens, 1);
}

TEST(SerialPty, AHangUpGivesDeviceFault) {
  Pty pty;
  PtyLine line(pty);
  line.lines.WriteByte(0x3FC, 1);
  pty.HangUp();
  EXPECT_EQ(CodeOf([&] { line.lines.WriteByte(0x3FC, 3); }), error::kDeviceFault);
}

// The real system calls, on paths that are no serial device.
TEST(SerialPaths, APathThatIsNoSerialDeviceRaisesItsCode) {
  test::TempFolder folder;
  const std::string file = folder / "plain-file";
  std::ofstream(file) << "x";
  std::filesystem::create_symlink(folder / "loop", folder / "loop");
  Pty pty;
  const std::pair<std::string, int16_t> cases[] = {
      {file, error::kPathFileAccessError},                  // ENOTTY from TCGETS
      {folder.path(), error::kPathFileAccessError},         // EISDIR
      {file + "/below", error::kPathFileAccessError},       // ENOTDIR
      {folder / "loop", error::kPathFileAccessError},       // ELOOP
      {folder / "missing", error::kDeviceUnavailable},      // ENOENT: gone since start-up
      {pty.path(), error::kPathFileAccessError},            // ENOTTY from TIOCMGET: no modem lines
  };
  for (const auto& [path, code] : cases) {
    SCOPED_TRACE(path);
    FakeClock clock;
    SerialLines lines(DeviceOnCom1(path), clock, std::nullopt,
                      SerialLineOptions{Environment::InMemory(), nullptr});
    EXPECT_EQ(CodeOf([&] { lines.WriteByte(0x3FC, 1); }), code);
  }
}

// The node's group as the system gives it: its id from stat, its name from the group database,
// and whether the group's bits allow reading and writing.
TEST(SerialPaths, TheGroupOfANodeIsReadFromItAndNamedByTheSystem) {
  test::TempFolder folder;
  const std::string file = folder / "node";
  std::ofstream(file) << "x";
  const group* own = getgrgid(getegid());
  ASSERT_NE(own, nullptr) << "the test's own group has no name";
  const std::pair<mode_t, bool> cases[] = {
      {0660, true}, {0060, true}, {0640, false}, {0620, false}, {0606, false}};
  for (const auto& [mode, mayReadAndWrite] : cases) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    NodeGroup found;
    ASSERT_EQ(SystemTtyCalls().GroupOf(file, found), 0);
    EXPECT_EQ(found.id, getegid());
    EXPECT_EQ(found.name, std::optional<std::string>(own->gr_name));
    EXPECT_EQ(found.mayReadAndWrite, mayReadAndWrite);
  }
  NodeGroup untouched{7, "seven", true};
  EXPECT_EQ(SystemTtyCalls().GroupOf(folder / "missing", untouched), ENOENT);
}

// A group the database has no entry for keeps its number only. Giving a file such a group
// takes root.
TEST(SerialPaths, AGroupWithoutANameKeepsItsNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file a group it is not in";
  gid_t unnamed = 424242;
  while (getgrgid(unnamed)) ++unnamed;
  test::TempFolder folder;
  const std::string file = folder / "node";
  std::ofstream(file) << "x";
  ASSERT_EQ(chown(file.c_str(), 0, unnamed), 0);
  ASSERT_EQ(chmod(file.c_str(), 0660), 0);
  NodeGroup found;
  ASSERT_EQ(SystemTtyCalls().GroupOf(file, found), 0);
  EXPECT_EQ(found.id, unnamed);
  EXPECT_EQ(found.name, std::nullopt);
  EXPECT_TRUE(found.mayReadAndWrite);
}

}  // namespace
}  // namespace pyx
