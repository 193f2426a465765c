#include "platform/serial/modem_ioctl.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/serial/line_errors.h"

// The modem control register's LOOP bit, which glibc's headers leave to the kernel's own.
#ifndef TIOCM_LOOP
#define TIOCM_LOOP 0x8000
#endif

namespace pyx {
namespace {

template <typename Call>
int Retried(Call call) {
  for (;;) {
    if (call() != -1) return 0;
    if (errno != EINTR) return errno;
  }
}

// The group's name in the system's group database; none where it has no such group.
std::optional<std::string> GroupName(gid_t id) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct group entry {};
    struct group* found = nullptr;
    const int failure = getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found);
    if (failure == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);  // a group with many members
      continue;
    }
    if (failure != 0 || !found) return std::nullopt;
    return std::string(found->gr_name);
  }
}

// What a refused open says besides the system's words: the group that may open the device.
std::string RefusalHint(TtyCalls& calls, int failure, const std::string& path) {
  if (failure != EACCES && failure != EPERM) return {};
  NodeGroup group;
  if (calls.GroupOf(path, group) != 0) return {};
  return AccessHint(path, group);
}

// The device's own folder in sysfs, from the device number of the open descriptor, so that a
// path through a symbolic link (/dev/serial/by-id/...) finds it too.
std::optional<std::string> DeviceFolder(int fd) {
  struct stat node {};
  if (fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode)) return std::nullopt;
  return "/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":" +
         std::to_string(minor(node.st_rdev)) + "/device/";
}

constexpr int kAllInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG;

class SystemCalls : public TtyCalls {
 public:
  int Open(const std::string& path, int& fd) override {
    return Retried([&] { return fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); });
  }
  int Lock(int fd) override { return Retried([&] { return flock(fd, LOCK_EX | LOCK_NB); }); }
  int GetAttributes(int fd, termios& attributes) override {
    return Retried([&] { return tcgetattr(fd, &attributes); });  // TCGETS
  }
  int SetAttributes(int fd, const termios& attributes) override {
    return Retried([&] { return tcsetattr(fd, TCSANOW, &attributes); });  // TCSETS
  }
  int MakeExclusive(int fd) override { return Retried([&] { return ioctl(fd, TIOCEXCL); }); }
  int ClearExclusive(int fd) override { return Retried([&] { return ioctl(fd, TIOCNXCL); }); }
  int GetModemWord(int fd, int& word) override {
    return Retried([&] { return ioctl(fd, TIOCMGET, &word); });
  }
  int SetModemWord(int fd, int word) override {
    return Retried([&] { return ioctl(fd, TIOCMSET, &word); });
  }
  int WaitForInputChange(int fd) override {
    return ioctl(fd, TIOCMIWAIT, static_cast<unsigned long>(kAllInputs)) == -1 ? errno : 0;
  }
  int GetInputCounts(int fd, InputCounts& counts) override {
    serial_icounter_struct icount {};
    if (int failure = Retried([&] { return ioctl(fd, TIOCGICOUNT, &icount); })) return failure;
    counts = {static_cast<uint32_t>(icount.cts), static_cast<uint32_t>(icount.dsr),
              static_cast<uint32_t>(icount.dcd), static_cast<uint32_t>(icount.rng)};
    return 0;
  }
  int ReadDeviceFile(int fd, const std::string& name, std::string& text) override {
    const std::optional<std::string> folder = DeviceFolder(fd);
    if (!folder) return ENOENT;
    int file = -1;
    if (int failure = Retried([&] { return file = open((*folder + name).c_str(), O_RDONLY | O_CLOEXEC); }))
      return failure;
    char buffer[256];
    ssize_t got = 0;
    Retried([&] { return got = read(file, buffer, sizeof buffer); });
    const int failure = got < 0 ? errno : 0;
    close(file);
    if (failure) return failure;
    text.assign(buffer, static_cast<size_t>(got));
    return 0;
  }
  int ListDeviceFolder(int fd, const std::string& name, std::vector<std::string>& names) override {
    const std::optional<std::string> folder = DeviceFolder(fd);
    if (!folder) return ENOENT;
    DIR* entries = opendir((*folder + name).c_str());
    if (!entries) return errno;
    // One stream of this thread's own: readdir_r, which it would suggest, is deprecated.
    // cppcheck-suppress readdirCalled
    while (const dirent* entry = readdir(entries))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(entries);
    return 0;
  }
  bool RefersTo(int fd, const std::string& path) override {
    struct stat open {}, named {};
    if (fstat(fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
    return S_ISCHR(open.st_mode) && S_ISCHR(named.st_mode) && open.st_rdev == named.st_rdev;
  }
  int GroupOf(const std::string& path, NodeGroup& group) override {
    struct stat node {};
    if (stat(path.c_str(), &node) != 0) return errno;
    group.id = node.st_gid;
    group.mayReadAndWrite = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    group.name = GroupName(node.st_gid);
    return 0;
  }
  // Not retried on EINTR: Linux has closed the descriptor by then.
  void Close(int fd) override { close(fd); }
};

}  // namespace

TtyCalls& SystemTtyCalls() {
  static SystemCalls calls;
  return calls;
}

ModemDevice OpenModemDevice(TtyCalls& calls, const std::string& path) {
  ModemDevice device;
  if (int failure = calls.Open(path, device.fd))
    RaiseLineError(LineStep::Open, failure, path, RefusalHint(calls, failure, path));
  auto fail = [&](LineStep step, int failure) {
    GiveBackModemDevice(calls, device);
    calls.Close(device.fd);
    RaiseLineError(step, failure, path);
  };
  if (int failure = calls.Lock(device.fd)) fail(LineStep::Lock, failure);
  // The two questions come before any change, so that a device refused for its answers
  // (no modem lines, no terminal at all) is left exactly as it was.
  if (int failure = calls.GetModemWord(device.fd, device.modemWord))
    fail(LineStep::Inspect, failure);
  termios found{};
  if (int failure = calls.GetAttributes(device.fd, found)) fail(LineStep::Inspect, failure);
  device.settingsFound = found;
  if (int failure = calls.MakeExclusive(device.fd)) fail(LineStep::Configure, failure);
  device.madeExclusive = true;
  termios attributes = found;
  attributes.c_cflag |= CLOCAL | CREAD;
  attributes.c_cflag &= ~(HUPCL | CRTSCTS);
  if (int failure = calls.SetAttributes(device.fd, attributes)) fail(LineStep::Configure, failure);
  return device;
}

void GiveBackModemDevice(TtyCalls& calls, const ModemDevice& device) {
  if (!device.settingsFound) return;
  calls.SetAttributes(device.fd, *device.settingsFound);
  // Only an exclusive mode of this program's own: another's is not for it to clear.
  if (device.madeExclusive) calls.ClearExclusive(device.fd);
}

std::optional<ModemDevice> AdoptModemDevice(TtyCalls& calls, int fd, const std::string& path) {
  if (fd < 0 || !calls.RefersTo(fd, path)) return std::nullopt;
  ModemDevice device{fd, 0, std::nullopt, false};
  if (int failure = calls.GetModemWord(fd, device.modemWord))
    RaiseLineError(LineStep::Inspect, failure, path);
  return device;
}

int ModemWordWith(int modemWord, bool dtr, bool rts) {
  int word = modemWord & ~(TIOCM_DTR | TIOCM_RTS);
  if (dtr) word |= TIOCM_DTR;
  if (rts) word |= TIOCM_RTS;
  return word;
}

bool ModemWordDtr(int modemWord) { return (modemWord & TIOCM_DTR) != 0; }
bool ModemWordRts(int modemWord) { return (modemWord & TIOCM_RTS) != 0; }

int ModemWordWithLoop(int modemWord, bool loop) {
  return loop ? modemWord | TIOCM_LOOP : modemWord & ~TIOCM_LOOP;
}

bool ModemWordLoop(int modemWord) { return (modemWord & TIOCM_LOOP) != 0; }

std::array<bool, 4> ModemWordInputs(int modemWord) {
  return {(modemWord & TIOCM_CTS) != 0, (modemWord & TIOCM_DSR) != 0,
          (modemWord & TIOCM_CD) != 0, (modemWord & TIOCM_RNG) != 0};
}

bool MeansNoSuchCall(int errnoValue) {
  constexpr int kNoIoctlCommand = 515;  // ENOIOCTLCMD, the kernel's "no such ioctl here"
  return errnoValue == ENOTTY || errnoValue == EINVAL || errnoValue == kNoIoctlCommand;
}

}  // namespace pyx
