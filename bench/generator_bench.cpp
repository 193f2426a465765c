// generator_bench: tocsa.com's timing engine against the naive loop a script would write
// (write, usleep(t1), write, usleep(t2)), side by side in interleaved blocks, on a simulated
// line and on a line whose every write is a real system call; then the engine alone as root
// and as an ordinary user (with and without an installed tocsa.com's capabilities), on an idle
// machine and on one whose every CPU is busy, and on one CPU shared with a busy loop. Prints
// one table; about 45 s.
//
//   build/generator_bench            the whole run
//   build/generator_bench --quick    a tenth of the time, for a look

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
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
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "generator_bench/busy_loops.h"
#include "generator_bench/ordinary_user.h"
#include "generator/edge_clock.h"
#include "generator/edge_ring.h"
#include "generator/edge_statistics.h"
#include "generator/pulse_engine.h"
#include "generator/timing_host.h"
#include "platform/serial/device_line.h"
#include "platform/serial/modem_ioctl.h"
#include "platform/services/modem_line.h"
#include "platform/posix/timing_capabilities.h"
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

// What the system gave the timing thread, as its status says at the end of a block.
struct EngineFacts {
  bool realTimeAllowed = false;
  bool realTime = false;
  bool memoryLocked = false;
  int usableCpus = 0;
  bool spinCapped = false;
};

struct Block {
  std::vector<Edge> edges;
  uint64_t missed = 0;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  int64_t marginNs = 0;
  EngineFacts facts;
  double spinningPercent = 0;  // of the looks at its status, those that found it spinning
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

// StartTimingThread leaves the thread that calls it without an installed tocsa.com's
// capabilities (tocsa.com starts one timing thread a run); this benchmark starts one a block,
// each from a thread of its own, so that every block's timing thread has them.
std::thread StartBlockTimingThread(std::function<void()> body) {
  std::thread timing;
  std::thread([&timing, &body] { timing = StartTimingThread(std::move(body)); }).join();
  return timing;
}

int64_t CpuClockNs(clockid_t cpuClock) {
  timespec now{};
  clock_gettime(cpuClock, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

// Sleeps for seconds, looking at the engine's status every 10 ms: how often it was spinning
// through its half periods, as it does when the margin has grown past half of one.
void SleepWatching(const PulseEngine& engine, double seconds, int& looks, int& spinning) {
  MonotonicEdgeClock clock;
  const int64_t endNs = clock.NowNs() + static_cast<int64_t>(seconds * kNanosPerSecond);
  for (int64_t nowNs = clock.NowNs(); nowNs < endNs; nowNs = clock.NowNs()) {
    clock.SleepUntil(std::min(endNs, nowNs + 10 * kNanosPerMilli));
    ++looks;
    if (engine.status().spinning) ++spinning;
  }
}

// What runs beside the engine in a block: started once the engine has taken up its rights (so
// that locking the run's memory shares no CPU with it), and stopped before the engine is.
struct BesideEngine {
  std::function<void()> start;
  std::function<void()> stop;
};

Block RunEngineBlock(ModemLine& line, const Case& c, double seconds, EdgeRing& ring,
                     const BesideEngine& beside = {}) {
  MonotonicEdgeClock clock;
  LinuxTimingHost host;
  PulseEngine engine(line, clock, ring, host, c.t1Us, c.t2Us);
  Block block;
  std::thread thread = StartBlockTimingThread([&] { engine.Run(); });
  clockid_t cpuClock{};
  pthread_getcpuclockid(thread.native_handle(), &cpuClock);
  if (beside.start) {
    while (engine.status().usableCpus == 0 && !engine.status().finished) SleepSeconds(0.0005);
    beside.start();
  }
  const int64_t startNs = clock.NowNs();
  const int64_t cpuStartNs = CpuClockNs(cpuClock);
  int looks = 0;
  int spinning = 0;
  if (c.t1ChangeUs != 0) {
    SleepWatching(engine, seconds / 2, looks, spinning);
    engine.LengthenT1(c.t1ChangeUs);
    SleepWatching(engine, seconds / 2, looks, spinning);
  } else {
    SleepWatching(engine, seconds, looks, spinning);
  }
  block.spinningPercent = looks > 0 ? 100.0 * spinning / looks : 0;
  block.cpuSeconds = static_cast<double>(CpuClockNs(cpuClock) - cpuStartNs) / kNanosPerSecond;
  block.wallSeconds = static_cast<double>(clock.NowNs() - startNs) / kNanosPerSecond;
  if (beside.stop) beside.stop();
  engine.Stop();
  thread.join();
  const EngineStatus status = engine.status();
  block.missed = status.missed;
  block.marginNs = status.marginNs;
  block.facts = {status.realTimeAllowed, status.realTime, status.memoryLocked, status.usableCpus,
                 status.spinCapped};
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

constexpr int kMethodWidth = 7;
constexpr int kWhoWidth = 9;
constexpr const char* kColumnsFormat = "  %-*s %8s %8s %8s %8s %9s %8s %8s %9s %10s %7s %6s";

void PrintRowColumns(int labelWidth, const char* label, const Row& row) {
  std::printf("  %-*s %8llu %8s %8s %8s %9s %8s %8s %8.1f%% %10s %6.1f%% %6llu", labelWidth, label,
              static_cast<unsigned long long>(row.edges), Micros(row.edge.p50).c_str(),
              Micros(row.edge.p99).c_str(), Micros(row.edge.p999).c_str(),
              Micros(row.edge.max).c_str(), Micros(row.half.p50).c_str(),
              Micros(row.half.p99).c_str(), row.halfWithin100UsPercent, Micros(row.drift).c_str(),
              row.cpuPercent, static_cast<unsigned long long>(row.missed));
}

void PrintRow(const char* method, const Row& row) {
  PrintRowColumns(kMethodWidth, method, row);
  std::printf("\n");
}

// The machine as the run found it: its CPUs, their model, and how busy it already was.
std::string DescribeMachine() {
  std::string model;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; model.empty() && std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) model = line.substr(line.find(':') + 2);
  }
  std::string load;
  std::ifstream loadavg("/proc/loadavg");
  for (int i = 0; i < 3 && loadavg; ++i) {
    std::string figure;
    loadavg >> figure;
    load += (i == 0 ? "" : " ") + figure;
  }
  return std::to_string(std::thread::hardware_concurrency()) + " CPUs" +
         (model.empty() ? "" : " (" + model + ")") + ", " +
         std::to_string(bench::UsableCpuList().size()) + " usable; load average " + load +
         " at the start";
}

void Calibrate(const std::string& machine) {
  MonotonicEdgeClock clock;
  constexpr int kReads = 1'000'000;
  const int64_t startNs = clock.NowNs();
  for (int i = 0; i < kReads; ++i) clock.NowNs();
  const double readNs = static_cast<double>(clock.NowNs() - startNs) / kReads;

  // Wake-up latency as the timing thread sees it: fine timer slack, real-time when allowed.
  std::vector<int64_t> latencies;
  bool realTime = false;
  std::thread thread = StartBlockTimingThread([&] {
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
  std::printf("Machine: %s.\nClock read %.1f ns; wake-up latency after 0.1-10 ms sleeps "
              "(%s): p50 %s µs, p99 %s µs, max %s µs\n\n",
              machine.c_str(), readNs, realTime ? "real-time" : "ordinary scheduling",
              Micros(wake.p50).c_str(), Micros(wake.p99).c_str(), Micros(wake.max).c_str());
}

void RunEngineAgainstNaive(double scale) {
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
  std::printf(kColumnsFormat, kMethodWidth, "method", "edges", "p50", "p99", "p99.9", "max",
              "half p50", "half p99", "half<=100", "drift", "CPU", "missed");
  std::printf("\n");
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
}

// The engine alone on the simulated line, one block a cell, each cell in a process of its own
// for each user: idle or with a busy loop on every CPU; and on one CPU beside a busy loop, or
// on all CPUs beside the same busy loop.
enum class Setting { Idle, EveryCpuBusy, OneCpu, AllCpus };

struct Cell {
  Case c;
  Setting setting;
};

const Cell kCells[] = {
    {{"1/1 ms", 1000, 1000, 3.0}, Setting::Idle},
    {{"1/1 ms", 1000, 1000, 3.0}, Setting::EveryCpuBusy},
    {{"10/10 us", 10, 10, 0.4}, Setting::OneCpu},
    {{"10/10 us", 10, 10, 0.4}, Setting::AllCpus},
    {{"100/100 us", 100, 100, 0.4}, Setting::OneCpu},
    {{"100/100 us", 100, 100, 0.4}, Setting::AllCpus},
    {{"1/1 ms", 1000, 1000, 0.4}, Setting::OneCpu},
    {{"1/1 ms", 1000, 1000, 0.4}, Setting::AllCpus},
};
constexpr int kCellCount = static_cast<int>(std::size(kCells));

struct CellResult {
  Row row;
  EngineFacts facts;
  double spinningPercent = 0;
  double busyLoopPercent = -1;  // the busy loops' mean share of their CPUs; below 0: none ran
};

// The CPU the one-CPU cells share: the last one this process may use, since the first is
// where the system's own work tends to go.
int SharedCpu() { return bench::UsableCpuList().back(); }

CellResult RunCell(const Cell& cell, double scale) {
  const std::vector<int> cpus = bench::UsableCpuList();
  pyx::SimLine line;
  // tocsa.com's size, so that the lock limit leaves the run what it leaves tocsa.com.
  EdgeRing ring;
  std::optional<bench::PinnedToCpu> pinned;
  std::vector<int> loopCpus;
  switch (cell.setting) {
    case Setting::Idle:
      break;
    case Setting::EveryCpuBusy:
      loopCpus = cpus;
      break;
    case Setting::OneCpu:
      pinned.emplace(SharedCpu());
      loopCpus = {SharedCpu()};
      break;
    case Setting::AllCpus:
      loopCpus = {SharedCpu()};
      break;
  }
  std::optional<bench::BusyLoops> loops;
  std::vector<double> shares;
  BesideEngine beside;
  if (!loopCpus.empty()) {
    loops.emplace(loopCpus);
    beside = {[&] { loops->Start(); }, [&] { shares = loops->Stop(); }};
  }
  const Block block = RunEngineBlock(line, cell.c, cell.c.seconds * scale, ring, beside);
  CellResult result;
  if (!shares.empty()) {
    double sum = 0;
    for (double share : shares) sum += share;
    result.busyLoopPercent = sum / static_cast<double>(shares.size());
  }
  Totals totals;
  totals.Add(block);
  result.row = Summarize(totals);
  result.facts = block.facts;
  result.spinningPercent = block.spinningPercent;
  return result;
}

// Every figure of a cell's result in one order, for the child that measures it to write and
// the parent to read back.
template <typename Result, typename Visit>
void EachField(Result& result, Visit visit) {
  for (auto* percentiles : {&result.row.edge, &result.row.half}) {
    visit(percentiles->count);
    visit(percentiles->p50);
    visit(percentiles->p99);
    visit(percentiles->p999);
    visit(percentiles->max);
  }
  visit(result.row.drift);
  visit(result.row.halfWithin100UsPercent);
  visit(result.row.cpuPercent);
  visit(result.row.edges);
  visit(result.row.missed);
  visit(result.row.marginNs);
  visit(result.facts.realTimeAllowed);
  visit(result.facts.realTime);
  visit(result.facts.memoryLocked);
  visit(result.facts.usableCpus);
  visit(result.facts.spinCapped);
  visit(result.spinningPercent);
  visit(result.busyLoopPercent);
}

constexpr std::string_view kCellRowFlag = "--cell-row=";
constexpr std::string_view kCellRowTag = "cell-row";

void PrintCellRow(CellResult result) {
  std::ostringstream row;
  row.precision(17);
  row << kCellRowTag;
  EachField(result, [&row](auto& field) { row << ' ' << field; });
  std::printf("%s\n", row.str().c_str());
}

std::optional<CellResult> ParseCellRow(const std::string& output) {
  const size_t at = output.find(kCellRowTag);
  if (at == std::string::npos) return std::nullopt;
  std::istringstream row(output.substr(at + kCellRowTag.size()));
  CellResult result;
  EachField(result, [&row](auto& field) { row >> field; });
  if (!row) return std::nullopt;
  return result;
}

// Who a column of the comparison is, and the program that runs its cells.
struct Variant {
  std::string label;
  std::string program;
  bool asOrdinaryUser = false;
};

std::string CellHeading(const Cell& cell, int cpuCount, double scale) {
  const std::string cpu = std::to_string(SharedCpu());
  std::string setting;
  switch (cell.setting) {
    case Setting::Idle:
      setting = "idle";
      break;
    case Setting::EveryCpuBusy:
      setting = "a nice-0 busy loop on each of the " + std::to_string(cpuCount) + " CPUs";
      break;
    case Setting::OneCpu:
      setting = "one CPU: the engine and a nice-0 busy loop both on CPU " + cpu;
      break;
    case Setting::AllCpus:
      setting = "all " + std::to_string(cpuCount) + " CPUs, a nice-0 busy loop on CPU " + cpu;
      break;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2g s", cell.c.seconds * scale);
  return std::string(cell.c.name) + ", sim line, " + setting + " (" + seconds + ")";
}

void PrintComparisonHeader() {
  std::printf(kColumnsFormat, kWhoWidth, "who", "edges", "p50", "p99", "p99.9", "max",
              "half p50", "half p99", "half<=100", "drift", "CPU", "missed");
  std::printf(" %9s %5s %10s %12s %6s\n", "real-time", "spun", "memory", "CPUs", "busy");
}

void PrintComparisonRow(const std::string& label, const std::optional<CellResult>& result) {
  if (!result) {
    std::printf("  %-*s (the run failed; see the message above)\n", kWhoWidth, label.c_str());
    return;
  }
  const EngineFacts& facts = result->facts;
  PrintRowColumns(kWhoWidth, label.c_str(), result->row);
  const char* realTime = !facts.realTimeAllowed ? "refused" : facts.realTime ? "yes" : "no";
  const std::string cpus =
      std::to_string(facts.usableCpus) + (facts.spinCapped ? ", capped" : "");
  char busy[16] = "-";
  if (result->busyLoopPercent >= 0)
    std::snprintf(busy, sizeof busy, "%.0f%%", result->busyLoopPercent);
  std::printf(" %9s %4.0f%% %10s %12s %6s\n", realTime, result->spinningPercent,
              facts.memoryLocked ? "locked" : "not locked", cpus.c_str(), busy);
}

void CompareUsersLoadsAndCpus(double scale, bool quick) {
  std::vector<Variant> variants;
  std::optional<bench::ProgramCopies> copies;
  std::vector<std::string> notes;
  if (geteuid() == 0) {
    variants.push_back({"root", "/proc/self/exe"});
    copies.emplace();
    if (!copies->plain().empty()) variants.push_back({"user", copies->plain(), true});
    if (!copies->withCapabilities().empty())
      variants.push_back({"user+caps", copies->withCapabilities(), true});
    if (!copies->note().empty()) notes.push_back(copies->note());
  } else {
    const std::string label = "uid " + std::to_string(geteuid());
    variants.push_back({label, "/proc/self/exe"});
    notes.push_back("Not started as root: the one column is this user's own (" + label +
                    ", under its own limits), and the comparison runs once.");
  }
  std::vector<std::vector<std::optional<CellResult>>> results(kCellCount);
  // Cell by cell, each user in turn, so that the machine's other work weighs on all alike.
  for (int cell = 0; cell < kCellCount; ++cell) {
    for (const Variant& variant : variants) {
      std::vector<std::string> arguments{std::string(kCellRowFlag) + std::to_string(cell)};
      if (quick) arguments.push_back("--quick");
      const std::optional<std::string> output =
          bench::RunAndRead(variant.program, arguments, variant.asOrdinaryUser);
      results[cell].push_back(output ? ParseCellRow(*output) : std::nullopt);
    }
  }

  const int cpuCount = static_cast<int>(bench::UsableCpuList().size());
  std::printf("The engine alone on the simulated line, one block a case, each run in a process "
              "of its own:\n"
              "  root       as this benchmark was started\n"
              "  user       uid %u, no groups, RLIMIT_MEMLOCK 8 MiB, RLIMIT_RTPRIO 0, "
              "RLIMIT_NICE 0 (a Debian login's limits)\n"
              "  user+caps  that user running a copy of this benchmark given %s,\n"
              "             as the package gives tocsa.com\n"
              "real-time: at the end, as tocsa.com's summary says it: yes; no (allowed, but "
              "spinning under\nordinary scheduling); refused. spun: the share of the run it "
              "spun through its half periods\n(the margin past half of one), sampled every "
              "10 ms.\n"
              "CPUs: the timing thread's; capped: it spins at most half of the time.\n"
              "busy: the busy loops' CPU time over their wall time.\n",
              bench::kOrdinaryUserId, bench::kTimingCapabilities);
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  std::printf("\n");
  PrintComparisonHeader();
  for (int cell = 0; cell < kCellCount; ++cell) {
    std::printf("%s\n", CellHeading(kCells[cell], cpuCount, scale).c_str());
    for (size_t variant = 0; variant < variants.size(); ++variant)
      PrintComparisonRow(variants[variant].label, results[cell][variant]);
  }
}

}  // namespace
}  // namespace pyx::generator

int main(int argc, char** argv) {
  using namespace pyx::generator;
  // As tocsa.com does: with an installed tocsa.com's capabilities, only the timing threads
  // take them up.
  pyx::NarrowToTimingCapabilities();
  double scale = 1.0;
  bool quick = false;
  std::optional<int> cell;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--quick") {
      scale = 0.1;
      quick = true;
    } else if (argument.rfind(kCellRowFlag, 0) == 0) {
      // The hidden part of the interface: one cell of the comparison, for the parent run.
      cell = static_cast<int>(std::strtol(argv[i] + kCellRowFlag.size(), nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: generator_bench [--quick]\n");
      return 2;
    }
  }
  if (cell) {
    if (*cell < 0 || *cell >= kCellCount) return 2;
    PrintCellRow(RunCell(kCells[*cell], scale));
    return 0;
  }
  const std::string machine = DescribeMachine();
  Calibrate(machine);
  RunEngineAgainstNaive(scale);
  std::fflush(stdout);
  CompareUsersLoadsAndCpus(scale, quick);
  return 0;
}
