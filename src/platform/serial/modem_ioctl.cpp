#include "platform/serial/modem_ioctl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/serial/line_errors.h"

namespace pyx {
namespace {

template <typename Call>
int Retried(Call call) {
  for (;;) {
    if (call() != -1) return 0;
    if (errno != EINTR) return errno;
  }
}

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
  int GetModemWord(int fd, int& word) override {
    return Retried([&] { return ioctl(fd, TIOCMGET, &word); });
  }
  int SetModemWord(int fd, int word) override {
    return Retried([&] { return ioctl(fd, TIOCMSET, &word); });
  }
  bool RefersTo(int fd, const std::string& path) override {
    struct stat open {}, named {};
    if (fstat(fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
    return S_ISCHR(open.st_mode) && S_ISCHR(named.st_mode) && open.st_rdev == named.st_rdev;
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
  if (int failure = calls.Open(path, device.fd)) RaiseLineError(LineStep::Open, failure, path);
  auto fail = [&](LineStep step, int failure) {
    calls.Close(device.fd);
    RaiseLineError(step, failure, path);
  };
  if (int failure = calls.Lock(device.fd)) fail(LineStep::Lock, failure);
  termios attributes{};
  if (int failure = calls.GetAttributes(device.fd, attributes)) fail(LineStep::Inspect, failure);
  attributes.c_cflag |= CLOCAL | CREAD;
  attributes.c_cflag &= ~(HUPCL | CRTSCTS);
  if (int failure = calls.SetAttributes(device.fd, attributes)) fail(LineStep::Configure, failure);
  if (int failure = calls.MakeExclusive(device.fd)) fail(LineStep::Configure, failure);
  if (int failure = calls.GetModemWord(device.fd, device.modemWord))
    fail(LineStep::Inspect, failure);
  return device;
}

std::optional<ModemDevice> AdoptModemDevice(TtyCalls& calls, int fd, const std::string& path) {
  if (fd < 0 || !calls.RefersTo(fd, path)) return std::nullopt;
  ModemDevice device{fd, 0};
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

}  // namespace pyx
