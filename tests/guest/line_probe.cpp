// Runs inside the emulated PC: drives one real serial device through PYX's own serial layer
// and prints what it saw, a "probe:" line each, for the host to hold against the register
// writes in QEMU's trace.
//
//   line_probe pattern DEVICE    settings after open, then a known pattern of DTR/RTS writes
//   line_probe open DEVICE       one open through the layer: "probe: code N" (0 when it opened)
//   line_probe keep DEVICE SECS  open the device through the layer and keep it that long
//   line_probe hold DEVICE SECS  flock the device and sleep, for another opener to meet it

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>


#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/error_code.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/serial/com_bindings.h"
#include "platform/serial/device_line.h"
#include "platform/serial/serial_lines.h"

namespace {

// The 8250 driver keeps its OUT2 output (the UART's interrupt gate) in the modem word; glibc
// does not name the bit.
constexpr int kModemOut2 = 0x4000;

constexpr uint16_t kCom2ModemControl = 0x2F8 + 4;

pyx::ComBindings Com2On(const std::string& device) {
  pyx::ComBindings bindings;
  bindings.slots[1] = {pyx::ComSlot::Kind::Device, device, 0x2F8};
  return bindings;
}

// The pattern the host looks for in the trace: every write a change, DTR and RTS both moved.
constexpr uint8_t kPattern[] = {1, 3, 0, 2, 1, 3};

int Pattern(const std::string& device) {
  pyx::MonotonicClock clock;
  pyx::SerialLines lines(Com2On(device), clock, std::nullopt,
                         {pyx::Environment::InMemory(), nullptr});
  lines.WriteByte(kCom2ModemControl, 3);  // opens the device; its open raised both already
  int fd = lines.deviceLine(1)->fd();
  termios settings{};
  tcgetattr(fd, &settings);
  std::printf("probe: clocal %d cread %d hupcl %d crtscts %d\n", (settings.c_cflag & CLOCAL) != 0,
              (settings.c_cflag & CREAD) != 0, (settings.c_cflag & HUPCL) != 0,
              (settings.c_cflag & CRTSCTS) != 0);
  for (uint8_t value : kPattern) {
    clock.SleepFor(20 * pyx::kNanosPerMilli);
    lines.WriteByte(kCom2ModemControl, value);
    int word = 0;
    ioctl(fd, TIOCMGET, &word);
    std::printf("probe: wrote %u read dtr %d rts %d out2 %d\n", value, (word & TIOCM_DTR) != 0,
                (word & TIOCM_RTS) != 0, (word & kModemOut2) != 0);
  }
  std::fflush(stdout);
  return 0;
}

int Open(const std::string& device) {
  pyx::MonotonicClock clock;
  try {
    pyx::SerialLines lines(Com2On(device), clock, std::nullopt,
                           {pyx::Environment::InMemory(), nullptr});
    lines.WriteByte(kCom2ModemControl, 1);
    std::printf("probe: code 0\n");
  } catch (const pyx::ErrorCode& failure) {
    std::printf("probe: code %d (%s)\n", failure.code(), failure.detail().c_str());
  }
  return 0;
}

// Back-to-back writes of alternating RTS: how long one write takes on this driver.
int Timing(const std::string& device, int count) {
  pyx::MonotonicClock clock;
  pyx::SerialLines lines(Com2On(device), clock, std::nullopt,
                         {pyx::Environment::InMemory(), nullptr});
  lines.WriteByte(kCom2ModemControl, 1);
  std::vector<double> micros;
  for (int i = 0; i < count; ++i) {
    int64_t start = clock.NowNs();
    lines.WriteByte(kCom2ModemControl, (i & 1) ? 1 : 3);
    micros.push_back(static_cast<double>(clock.NowNs() - start) / 1000.0);
    clock.SleepFor(200 * pyx::kNanosPerMicro);
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  std::printf("probe: write us p50 %.1f p90 %.1f p99 %.1f max %.1f\n", at(0.5), at(0.9), at(0.99),
              micros.back());
  return 0;
}

int Keep(const std::string& device, int seconds) {
  pyx::MonotonicClock clock;
  pyx::SerialLines lines(Com2On(device), clock, std::nullopt,
                         {pyx::Environment::InMemory(), nullptr});
  lines.WriteByte(kCom2ModemControl, 1);
  std::printf("probe: keeping\n");
  std::fflush(stdout);
  sleep(static_cast<unsigned>(seconds));
  return 0;
}

int Hold(const std::string& device, int seconds) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::perror("probe: hold");
    return 1;
  }
  std::printf("probe: holding\n");
  std::fflush(stdout);
  sleep(static_cast<unsigned>(seconds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "pattern" && argc == 3) return Pattern(argv[2]);
  if (command == "open" && argc == 3) return Open(argv[2]);
  if (command == "timing" && argc == 4) return Timing(argv[2], std::atoi(argv[3]));
  if (command == "keep" && argc == 4) return Keep(argv[2], std::atoi(argv[3]));
  if (command == "hold" && argc == 4) return Hold(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: line_probe pattern|open DEVICE, or keep|hold DEVICE SECONDS\n");
  return 2;
}
