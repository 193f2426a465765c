// Runs inside the emulated PC: drives one real serial device through PYX's own serial layer
// and prints what it saw, a "probe:" line each, for the host to hold against the register
// writes in QEMU's trace.
//
//   line_probe pattern DEVICE    settings after open, then a known pattern of DTR/RTS writes
//   line_probe open DEVICE       one open through the layer: "probe: code N" (0 when it opened)
//   line_probe engine|naive DEVICE HALF_US SECS [rts|dtr|pair]  a train of equal halves on
//                                that output (RTS unless told), tocsa.com's timing engine or a
//                                script's loop, with the in-process figures
//   line_probe engine-cold DEVICE HALF_US SECS [rts|dtr|pair]  the engine with its warm-ups
//                                left out, to see what they buy
//   line_probe answers DEVICE HALF_US CHANGES  RTS changed every HALF_US through the layer, and
//                                every change of DSR, DCD or RI the driver wakes a TIOCMIWAIT for,
//                                each with its time (printed once the run is over); then a break
//   line_probe keep DEVICE SECS  open the device through the layer and keep it that long
//   line_probe hold DEVICE SECS  flock the device and sleep, for another opener to meet it

#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>


#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "generator/edge_clock.h"
#include "generator/edge_ring.h"
#include "generator/pulse_engine.h"
#include "generator/timing_host.h"
#include "generator/wave_line.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/serial/com_bindings.h"
#include "platform/serial/device_line.h"
#include "platform/serial/serial_lines.h"
#include "platform/services/error_code.h"
#include "platform/services/port_addresses.h"

namespace {

// The 8250 driver keeps its OUT2 output (the UART's interrupt gate) in the modem word; glibc
// does not name the bit.
constexpr int kModemOut2 = 0x4000;

constexpr uint16_t kCom2ModemControl = pyx::ModemControlAddress(0x2F8);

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

// What the program itself sees of each edge: when its write returned, and how long it took.
struct InProcessEdge {
  int64_t scheduledNs;
  int64_t returnNs;
  int64_t durationNs;
};

void PrintFigures(const char* loop, const std::vector<InProcessEdge>& edges, uint64_t missed,
                  const std::vector<double>& warmUpsUs) {
  std::vector<double> halfErrors, durations;
  for (size_t i = 1; i < edges.size(); ++i) {
    const int64_t wanted = edges[i].scheduledNs - edges[i - 1].scheduledNs;
    const int64_t got = edges[i].returnNs - edges[i - 1].returnNs;
    halfErrors.push_back(std::fabs(static_cast<double>(got - wanted)) / 1000.0);
    durations.push_back(static_cast<double>(edges[i].durationNs) / 1000.0);
  }
  auto at = [](std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
  };
  std::printf("probe: figures %s half %.1f %.1f %.1f write %.1f %.1f edges %zu missed %llu "
              "warmups %zu took %.1f %.1f\n",
              loop, at(halfErrors, 0.5), at(halfErrors, 0.99), at(halfErrors, 1.0),
              at(durations, 0.5), at(durations, 0.99), edges.size(),
              static_cast<unsigned long long>(missed), warmUpsUs.size(), at(warmUpsUs, 0.5),
              at(warmUpsUs, 0.99));
  std::fflush(stdout);
}

// The line the engine drives, its warm-ups counted and timed, or left out altogether.
class WarmUpCounter : public pyx::ModemLine {
 public:
  WarmUpCounter(pyx::ModemLine& line, bool warms) : line_(line), warms_(warms) {
    durationsUs.reserve(1 << 16);
  }
  void Set(bool dtr, bool rts) override { line_.Set(dtr, rts); }
  void WarmUp() override {
    if (!warms_) return;
    const int64_t startNs = pyx::MonotonicNowNs();
    line_.WarmUp();
    if (durationsUs.size() < durationsUs.capacity())
      durationsUs.push_back(static_cast<double>(pyx::MonotonicNowNs() - startNs) / 1000.0);
  }
  std::vector<double> durationsUs;  // the timing thread's; read once it has ended

 private:
  pyx::ModemLine& line_;
  bool warms_;
};

int Engine(const std::string& device, uint64_t halfUs, int seconds, bool warms,
           pyx::generator::WaveLine wave) {
  using namespace pyx::generator;
  pyx::MonotonicClock clock;
  pyx::SerialLines lines(Com2On(device), clock, std::nullopt,
                         {pyx::Environment::InMemory(), nullptr});
  WarmUpCounter line(lines.LineAt(kCom2ModemControl), warms);
  MonotonicEdgeClock edgeClock;
  LinuxTimingHost host;
  EdgeRing ring(size_t{1} << 18);
  EngineOptions options;
  options.line = wave;
  PulseEngine engine(line, edgeClock, ring, host, halfUs, halfUs, options);
  std::thread timing = StartTimingThread([&] { engine.Run(); });
  clock.SleepFor(seconds * pyx::kNanosPerSecond);
  engine.Stop();
  timing.join();
  std::vector<InProcessEdge> edges;
  ring.Drain([&](const EdgeRecord& record) {
    if (record.kind == EdgeRecord::Kind::Scheduled)
      edges.push_back({record.scheduledNs, record.writeReturnNs, record.writeDurationNs()});
  });
  PrintFigures(warms ? "engine" : "engine-cold", edges, engine.status().missed, line.durationsUs);
  return 0;
}

// What a script does: no schedule, each sleep counted from whenever the last write returned.
int Naive(const std::string& device, uint64_t halfUs, int seconds,
          pyx::generator::WaveLine wave) {
  using pyx::generator::LevelsOf;
  pyx::MonotonicClock clock;
  pyx::SerialLines lines(Com2On(device), clock, std::nullopt,
                         {pyx::Environment::InMemory(), nullptr});
  pyx::ModemLine& line = lines.LineAt(kCom2ModemControl);
  std::vector<InProcessEdge> edges;
  const int64_t startNs = clock.NowNs();
  const int64_t endNs = startNs + seconds * pyx::kNanosPerSecond;
  int64_t idealNs = startNs;
  for (bool high = true;; high = !high) {
    const int64_t writeNs = clock.NowNs();
    const pyx::generator::OutputLevels levels = LevelsOf(wave, high);
    line.Set(levels.dtr, levels.rts);
    const int64_t returnNs = clock.NowNs();
    edges.push_back({idealNs, returnNs, returnNs - writeNs});
    if (returnNs >= endNs) break;
    usleep(static_cast<useconds_t>(halfUs));
    idealNs += static_cast<int64_t>(halfUs) * pyx::kNanosPerMicro;
  }
  const pyx::generator::OutputLevels rest = LevelsOf(wave, false);
  line.Set(rest.dtr, rest.rts);
  PrintFigures("naive", edges, 0, {});
  return 0;
}

// What a device under test sent back on its inputs, as the driver reports it: the wait's
// return, the levels then and the driver's counts of changes.
struct InputReport {
  int64_t wokeNs;
  int word;
  serial_icounter_struct counts;
};

void Interrupted(int) {}  // only so that the wait returns

int Answers(const std::string& device, uint64_t halfUs, int changes) {
  pyx::MonotonicClock clock;
  pyx::SerialLines lines(Com2On(device), clock, std::nullopt,
                         {pyx::Environment::InMemory(), nullptr});
  pyx::ModemLine& line = lines.LineAt(kCom2ModemControl);
  line.Set(true, false);
  const int fd = lines.deviceLine(1)->fd();
  // The answers to the open's raising of RTS and to this fall come and go before the run.
  clock.SleepFor(300 * pyx::kNanosPerMilli);
  struct sigaction wake {};
  wake.sa_handler = Interrupted;  // no SA_RESTART: the wait ends with EINTR
  sigaction(SIGUSR1, &wake, nullptr);
  std::vector<InputReport> reports;
  reports.reserve(4096);
  std::atomic<bool> stopping{false}, stopped{false};
  int waitError = 0;
  std::thread waiter([&] {
    while (!stopping) {
      if (ioctl(fd, TIOCMIWAIT, TIOCM_DSR | TIOCM_CD | TIOCM_RI) != 0) {
        if (errno != EINTR) waitError = errno;
        if (errno != EINTR || stopping) break;
        continue;
      }
      InputReport report{pyx::MonotonicNowNs(), 0, {}};
      ioctl(fd, TIOCMGET, &report.word);
      ioctl(fd, TIOCGICOUNT, &report.counts);
      if (reports.size() < reports.capacity()) reports.push_back(report);
    }
    stopped = true;
  });
  struct Edge {
    bool rts;
    int64_t callNs, returnNs;
  };
  std::vector<Edge> edges;
  const int64_t startNs = clock.NowNs();
  for (int i = 1; i <= changes; ++i) {
    clock.SleepUntil(startNs + i * static_cast<int64_t>(halfUs) * pyx::kNanosPerMicro);
    const bool rts = i % 2 == 1;
    const int64_t callNs = pyx::MonotonicNowNs();
    line.Set(true, rts);
    edges.push_back({rts, callNs, pyx::MonotonicNowNs()});
  }
  clock.SleepFor(static_cast<int64_t>(halfUs) * pyx::kNanosPerMicro);
  stopping = true;
  while (!stopped) {
    pthread_kill(waiter.native_handle(), SIGUSR1);
    clock.SleepFor(10 * pyx::kNanosPerMilli);
  }
  waiter.join();
  // A break, for the device's SEND_BREAK (on, then off a quarter of a second later).
  tcsendbreak(fd, 0);
  for (const Edge& edge : edges)
    std::printf("probe: edge rts %d call %lld return %lld\n", edge.rts,
                static_cast<long long>(edge.callNs), static_cast<long long>(edge.returnNs));
  for (const InputReport& report : reports)
    std::printf("probe: input at %lld dsr %d dcd %d ri %d cts %d counts dsr %d dcd %d rng %d\n",
                static_cast<long long>(report.wokeNs), (report.word & TIOCM_DSR) != 0,
                (report.word & TIOCM_CD) != 0, (report.word & TIOCM_RI) != 0,
                (report.word & TIOCM_CTS) != 0, report.counts.dsr, report.counts.dcd,
                report.counts.rng);
  if (waitError) std::printf("probe: wait failed (%s)\n", std::strerror(waitError));
  std::fflush(stdout);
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
  // It opens and drives the serial device it is given: only inside the emulated PC, whose
  // image carries this mark. On a host the device could be the machine's own console.
  if (access("/etc/pyx-guest", F_OK) != 0) {
    std::fprintf(stderr, "line_probe runs inside the emulated PC of the guest tests only\n");
    return 2;
  }
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "pattern" && argc == 3) return Pattern(argv[2]);
  if (command == "open" && argc == 3) return Open(argv[2]);
  const bool train = command == "engine" || command == "engine-cold" || command == "naive";
  const std::optional<pyx::generator::WaveLine> wave =
      argc == 6 ? pyx::generator::WaveLineNamed(argv[5]) : pyx::generator::WaveLine::Rts;
  if (train && (argc == 5 || argc == 6) && wave) {
    const uint64_t halfUs = std::strtoull(argv[3], nullptr, 10);
    if (command == "naive") return Naive(argv[2], halfUs, std::atoi(argv[4]), *wave);
    return Engine(argv[2], halfUs, std::atoi(argv[4]), command == "engine", *wave);
  }
  if (command == "answers" && argc == 5)
    return Answers(argv[2], std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4]));
  if (command == "keep" && argc == 4) return Keep(argv[2], std::atoi(argv[3]));
  if (command == "hold" && argc == 4) return Hold(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: line_probe pattern|open DEVICE, keep|hold DEVICE SECONDS,\n"
               "       engine|engine-cold|naive DEVICE HALF_US SECONDS [rts|dtr|pair],\n"
               "       or answers DEVICE HALF_US CHANGES\n");
  return 2;
}
