// generator_bench: tocsa.com's timing engine against the naive loop a script would write
// (write, usleep(t1), write, usleep(t2)), side by side in interleaved blocks, on a simulated
// line and on a line whose every write is a real system call. Prints one table; about 20 s.
//
//   build/generator_bench            the whole run
//   build/generator_bench --quick    a tenth of the time, for a look

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "generator/edge_clock.h"
#include "generator/edge_ring.h"
#include "generator/edge_statistics.h"
#include "generator/pulse_engine.h"
#include "generator/timing_host.h"
#include "platform/serial/device_line.h"
#include "platform/serial/modem_ioctl.h"
#include "platform/serial/modem_line.h"
#include "platform/serial/sim_line.h"

namespace pyx::generator {
namespace {

using pyx::DeviceLine;
using pyx::ModemDevice;
using pyx::TtyCalls;

constexpr int kBlocksPerMethod = 3;

// The device line of the serial layer on the master side of a pseudo-terminal this bench
// makes, never a real serial port: every Set is a real TIOCMSET through the tty layer. A pty
// has no modem lines, so the kernel answers ENOTTY, which is taken as done; the call's cost is
// what is measured.
class PseudoTerminalCalls : public TtyCalls {
 public:
  int Open(const std::string& path, int& fd) override { return system_.Open(path, fd); }
  int Lock(int fd) override { return system_.Lock(fd); }
  int GetAttributes(int fd, termios& attributes) override {
    return system_.GetAttributes(fd, attributes);
  }
  int SetAttributes(int fd, const termios& attributes) override {
    return system_.SetAttributes(fd, attributes);
  }
  int MakeExclusive(int fd) override { return system_.MakeExclusive(fd); }
  int ClearExclusive(int fd) override { return system_.ClearExclusive(fd); }
  int GetModemWord(int fd, int& word) override {
    return WithoutNotATty(system_.GetModemWord(fd, word));
  }
  int SetModemWord(int fd, int word) override {
    return WithoutNotATty(system_.SetModemWord(fd, word));
  }
  bool RefersTo(int fd, const std::string& path) override { return system_.RefersTo(fd, path); }
  int GroupOf(const std::string& path, NodeGroup& group) override {
    return system_.GroupOf(path, group);
  }
  void Close(int fd) override { system_.Close(fd); }

 private:
  static int WithoutNotATty(int failure) { return failure == ENOTTY ? 0 : failure; }
  TtyCalls& system_ = SystemTtyCalls();
};

std::unique_ptr<DeviceLine> OpenPseudoTerminalLine(TtyCalls& calls) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror("generator_bench: posix_openpt");
    std::exit(1);
  }
  return std::make_unique<DeviceLine>(calls, "(pseudo-terminal)",
                                      ModemDevice{fd, 0, std::nullopt, false});
}

struct Case {
  const char* name;
  uint64_t t1Us;
  uint64_t t2Us;
  double seconds;          // per method and line, split into the blocks
  uint64_t t1ChangeUs = 0; // added to t1 half-way through each block
};

// One method's edges of one block: when each write returned, and when it was due.
struct Edge {
  int64_t scheduledNs;
  int64_t returnNs;
};

struct Block {
  std::vector<Edge> edges;
  uint64_t missed = 0;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  int64_t marginNs = 0;
};

struct Totals {
  std::vector<int64_t> edgeErrors;
  std::vector<int64_t> halfErrors;
  std::vector<int64_t> lastEdgeDrift;  // one a block
  uint64_t edges = 0;
  uint64_t missed = 0;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  std::vector<int64_t> margins;

  void Add(const Block& block) {
    for (size_t i = 0; i < block.edges.size(); ++i) {
      edgeErrors.push_back(std::llabs(block.edges[i].returnNs - block.edges[i].scheduledNs));
      if (i > 0) {
        const int64_t wanted = block.edges[i].scheduledNs - block.edges[i - 1].scheduledNs;
        const int64_t got = block.edges[i].returnNs - block.edges[i - 1].returnNs;
        halfErrors.push_back(std::llabs(got - wanted));
      }
    }
    if (!block.edges.empty()) {
      lastEdgeDrift.push_back(block.edges.back().returnNs - block.edges.back().scheduledNs);
    }
    edges += block.edges.size();
    missed += block.missed;
    cpuSeconds += block.cpuSeconds;
    wallSeconds += block.wallSeconds;
    margins.push_back(block.marginNs);
  }
};

int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

void SleepSeconds(double seconds) {
  MonotonicEdgeClock clock;
  clock.SleepUntil(clock.NowNs() + static_cast<int64_t>(seconds * kNanosPerSecond));
}

Block RunEngineBlock(ModemLine& line, const Case& c, double seconds, EdgeRing& ring) {
  MonotonicEdgeClock clock;
  LinuxTimingHost host;
  PulseEngine engine(line, clock, ring, host, c.t1Us, c.t2Us);
  Block block;
  int64_t cpuNs = 0;
  std::thread thread = StartTimingThread([&] {
    const int64_t cpuStart = ThreadCpuNs();
    engine.Run();
    cpuNs = ThreadCpuNs() - cpuStart;
  });
  const int64_t startNs = clock.NowNs();
  if (c.t1ChangeUs != 0) {
    SleepSeconds(seconds / 2);
    engine.LengthenT1(c.t1ChangeUs);
    SleepSeconds(seconds / 2);
  } else {
    SleepSeconds(seconds);
  }
  engine.Stop();
  thread.join();
  block.wallSeconds = static_cast<double>(clock.NowNs() - startNs) / kNanosPerSecond;
  block.cpuSeconds = static_cast<double>(cpuNs) / kNanosPerSecond;
  block.missed = engine.status().missed;
  block.marginNs = engine.status().marginNs;
  ring.Drain([&](const EdgeRecord& record) {
    if (record.kind == EdgeRecord::Kind::Scheduled)
      block.edges.push_back({record.scheduledNs, record.writeReturnNs});
  });
  return block;
}

// What a script does: no schedule, each sleep counted from whenever the last write returned.
Block RunNaiveBlock(ModemLine& line, const Case& c, double seconds) {
  Block block;
  block.edges.reserve(static_cast<size_t>(seconds * 1e6 / std::min(c.t1Us, c.t2Us)) + 16);
  std::thread thread([&] {
    MonotonicEdgeClock clock;
    const int64_t cpuStart = ThreadCpuNs();
    const int64_t startNs = clock.NowNs();
    const int64_t endNs = startNs + static_cast<int64_t>(seconds * kNanosPerSecond);
    const int64_t changeNs = startNs + static_cast<int64_t>(seconds / 2 * kNanosPerSecond);
    uint64_t t1Us = c.t1Us;
    int64_t idealNs = startNs;  // where the edge would be on a schedule, for the errors
    bool high = true;
    for (;;) {
      if (c.t1ChangeUs != 0 && t1Us == c.t1Us && clock.NowNs() >= changeNs) t1Us += c.t1ChangeUs;
      line.Set(true, high);
      const int64_t returnNs = clock.NowNs();
      block.edges.push_back({idealNs, returnNs});
      const uint64_t halfUs = high ? t1Us : c.t2Us;
      if (returnNs >= endNs) break;
      usleep(static_cast<useconds_t>(halfUs));
      idealNs += static_cast<int64_t>(halfUs) * kNanosPerMicro;
      high = !high;
    }
    block.cpuSeconds = static_cast<double>(ThreadCpuNs() - cpuStart) / kNanosPerSecond;
    block.wallSeconds = static_cast<double>(clock.NowNs() - startNs) / kNanosPerSecond;
    // The edges a schedule would have made by the last write, less those written.
    uint64_t due = 0;
    int64_t atNs = startNs;
    bool t1Phase = true;
    const int64_t lastNs = block.edges.back().returnNs;
    while (atNs <= lastNs) {
      ++due;
      const bool changed = c.t1ChangeUs != 0 && atNs >= changeNs;
      const uint64_t halfUs = t1Phase ? c.t1Us + (changed ? c.t1ChangeUs : 0) : c.t2Us;
      atNs += static_cast<int64_t>(halfUs) * kNanosPerMicro;
      t1Phase = !t1Phase;
    }
    block.missed = due > block.edges.size() ? due - block.edges.size() : 0;
  });
  thread.join();
  return block;
}

std::string Micros(int64_t ns) {
  char text[32];
  const double us = static_cast<double>(ns) / kNanosPerMicro;
  if (us < 10) {
    std::snprintf(text, sizeof text, "%.2f", us);
  } else if (us < 1000) {
    std::snprintf(text, sizeof text, "%.1f", us);
  } else {
    std::snprintf(text, sizeof text, "%.0f", us);
  }
  return text;
}

std::string Ratio(int64_t naive, int64_t engine) {
  char text[32];
  if (engine <= 0) {
    std::snprintf(text, sizeof text, "%s", naive <= 0 ? "1" : ">1e4");
  } else {
    std::snprintf(text, sizeof text, "%.0fx", static_cast<double>(naive) / engine);
  }
  return text;
}

int64_t Median(std::vector<int64_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Row {
  Percentiles edge;
  Percentiles half;
  int64_t drift = 0;
  double halfWithin100UsPercent = 0;  // the share of half periods within 100 µs of their length
  double cpuPercent = 0;
  uint64_t edges = 0;
  uint64_t missed = 0;
  int64_t marginNs = 0;
};

Row Summarize(Totals& totals) {
  Row row;
  row.edge = PercentilesOf(totals.edgeErrors);
  row.half = PercentilesOf(totals.halfErrors);
  if (!totals.halfErrors.empty()) {
    const auto close = std::count_if(totals.halfErrors.begin(), totals.halfErrors.end(),
                                     [](int64_t error) { return error <= 100 * kNanosPerMicro; });
    row.halfWithin100UsPercent =
        100.0 * static_cast<double>(close) / static_cast<double>(totals.halfErrors.size());
  }
  row.drift = totals.lastEdgeDrift.empty() ? 0 : totals.lastEdgeDrift.back();
  for (int64_t drift : totals.lastEdgeDrift)
    if (std::llabs(drift) > std::llabs(row.drift)) row.drift = drift;
  row.cpuPercent = totals.wallSeconds > 0 ? 100 * totals.cpuSeconds / totals.wallSeconds : 0;
  row.edges = totals.edges;
  row.missed = totals.missed;
  row.marginNs = Median(totals.margins);
  return row;
}

// The share of its time the engine should spin: a half period shorter than twice the margin
// is spun through, a longer one for a margin's length; and 1 % for the rest.
double CpuTargetPercent(const Case& c, int64_t marginNs) {
  const double margin = static_cast<double>(marginNs);
  auto spun = [margin](double half) { return half < 2 * margin ? half : margin; };
  const double t1 = static_cast<double>(c.t1Us) * kNanosPerMicro;
  const double t2 = static_cast<double>(c.t2Us) * kNanosPerMicro;
  return std::min(100.0, 100.0 * (spun(t1) + spun(t2)) / (t1 + t2) + 1);
}

// The engine's targets where they apply: edge error p50 <= 1 µs and p99 <= 5 µs and the last
// edge within 1 µs for half periods of 100 µs to 10 ms, CPU within its target, the half
// period's p50 error at least 100 times the naive loop's.
std::string Targets(const Case& c, const Row& engine, const Row& naive, double cpuTarget) {
  std::string missed;
  auto check = [&missed](bool met, const std::string& what) {
    if (!met) missed += (missed.empty() ? "" : ", ") + what;
  };
  const uint64_t shortest = std::min(c.t1Us, c.t2Us);
  if (shortest >= 100 && std::max(c.t1Us, c.t2Us) <= 10000) {
    check(engine.edge.p50 <= 1 * kNanosPerMicro, "edge p50 > 1 µs");
    check(engine.edge.p99 <= 5 * kNanosPerMicro, "edge p99 > 5 µs");
    check(std::llabs(engine.drift) < 1 * kNanosPerMicro, "last edge >= 1 µs off");
  }
  check(engine.cpuPercent <= cpuTarget, "CPU over target");
  check(naive.half.p50 >= 100 * std::max<int64_t>(engine.half.p50, 1), "half p50 < 100x naive");
  return missed.empty() ? "met" : "missed: " + missed;
}

void PrintRow(const char* method, const Row& row) {
  std::printf("  %-7s %8llu %8s %8s %8s %9s %8s %8s %8.1f%% %10s %6.1f%% %6llu\n", method,
              static_cast<unsigned long long>(row.edges), Micros(row.edge.p50).c_str(),
              Micros(row.edge.p99).c_str(), Micros(row.edge.p999).c_str(),
              Micros(row.edge.max).c_str(), Micros(row.half.p50).c_str(),
              Micros(row.half.p99).c_str(), row.halfWithin100UsPercent, Micros(row.drift).c_str(),
              row.cpuPercent, static_cast<unsigned long long>(row.missed));
}

void Calibrate() {
  MonotonicEdgeClock clock;
  constexpr int kReads = 1'000'000;
  const int64_t startNs = clock.NowNs();
  for (int i = 0; i < kReads; ++i) clock.NowNs();
  const double readNs = static_cast<double>(clock.NowNs() - startNs) / kReads;

  // Wake-up latency as the timing thread sees it: fine timer slack, real-time when allowed.
  std::vector<int64_t> latencies;
  bool realTime = false;
  std::thread thread = StartTimingThread([&] {
    LinuxTimingHost host;
    realTime = host.UseRealTime(true);
    for (int64_t sleepUs : {100, 1000, 10000}) {
      const int count = sleepUs >= 10000 ? 20 : 100;
      for (int i = 0; i < count; ++i) {
        const int64_t deadline = clock.NowNs() + sleepUs * kNanosPerMicro;
        clock.SleepUntil(deadline);
        latencies.push_back(clock.NowNs() - deadline);
      }
    }
  });
  thread.join();
  const Percentiles wake = PercentilesOf(latencies);
  std::printf("Machine: %u CPUs; clock read %.1f ns; wake-up latency after 0.1-10 ms sleeps "
              "(%s): p50 %s µs, p99 %s µs, max %s µs\n\n",
              std::thread::hardware_concurrency(), readNs,
              realTime ? "real-time" : "ordinary scheduling", Micros(wake.p50).c_str(),
              Micros(wake.p99).c_str(), Micros(wake.max).c_str());
}

}  // namespace
}  // namespace pyx::generator

int main(int argc, char** argv) {
  using namespace pyx::generator;
  double scale = 1.0;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--quick") {
      scale = 0.1;
    } else {
      std::fprintf(stderr, "usage: generator_bench [--quick]\n");
      return 2;
    }
  }
  Calibrate();

  const Case cases[] = {
      {"10/10 us", 10, 10, 0.5},
      {"100/100 us", 100, 100, 0.5},
      {"1/1 ms", 1000, 1000, 0.75},
      {"10/10 ms", 10000, 10000, 1.5},
      {"100/900 us", 100, 900, 0.75},
      {"1/1 ms, t1 +500 us mid-run", 1000, 1000, 0.75, 500},
  };
  pyx::SimLine simLine;
  PseudoTerminalCalls ptyCalls;
  std::unique_ptr<pyx::DeviceLine> ptyLine = OpenPseudoTerminalLine(ptyCalls);
  struct Line {
    const char* name;
    pyx::ModemLine& line;
  } lines[] = {{"sim line", simLine}, {"pty ioctl", *ptyLine}};

  EdgeRing ring(size_t{1} << 18);
  std::printf("Edge error: write returned - edge due; half error: |interval - half period|;\n"
              "half<=100: the share of half periods within 100 µs of their length;\n"
              "drift: the last edge of a block against its schedule (worst block). µs.\n\n");
  std::printf("  %-7s %8s %8s %8s %8s %9s %8s %8s %9s %10s %7s %6s\n", "method", "edges", "p50",
              "p99", "p99.9", "max", "half p50", "half p99", "half<=100", "drift", "CPU",
              "missed");
  for (const Case& c : cases) {
    for (const Line& line : lines) {
      Totals engine;
      Totals naive;
      const double blockSeconds = c.seconds * scale / kBlocksPerMethod;
      for (int block = 0; block < kBlocksPerMethod; ++block) {
        engine.Add(RunEngineBlock(line.line, c, blockSeconds, ring));
        naive.Add(RunNaiveBlock(line.line, c, blockSeconds));
      }
      const Row engineRow = Summarize(engine);
      const Row naiveRow = Summarize(naive);
      const double cpuTarget = CpuTargetPercent(c, engineRow.marginNs);
      std::printf("%s, %s (margin %s µs, CPU target %.1f%%)\n", c.name, line.name,
                  Micros(engineRow.marginNs).c_str(), cpuTarget);
      PrintRow("engine", engineRow);
      PrintRow("naive", naiveRow);
      std::printf("  naive/engine: edge p50 %s, p99 %s; half p50 %s, p99 %s\n",
                  Ratio(naiveRow.edge.p50, engineRow.edge.p50).c_str(),
                  Ratio(naiveRow.edge.p99, engineRow.edge.p99).c_str(),
                  Ratio(naiveRow.half.p50, engineRow.half.p50).c_str(),
                  Ratio(naiveRow.half.p99, engineRow.half.p99).c_str());
      std::printf("  targets: %s\n\n", Targets(c, engineRow, naiveRow, cpuTarget).c_str());
    }
  }
  return 0;
}
