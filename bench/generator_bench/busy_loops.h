#pragma once
// Nice-0 busy loops, each a child process pinned to a CPU of its own: the load of a machine
// whose every core is taken, or the other work the engine shares one CPU with. They die with
// the benchmark, however it ends.

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pyx::bench {

inline int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The CPUs the calling thread may run on.
inline std::vector<int> UsableCpuList() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {0};
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

inline void PinCallingThread(const cpu_set_t& cpus) {
  if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
    std::perror("generator_bench: sched_setaffinity");
    std::exit(1);
  }
}

// The calling thread on one CPU while it lives, and every thread it starts meanwhile (a new
// thread takes its creator's mask): the engine then sees one usable CPU.
class PinnedToCpu {
 public:
  explicit PinnedToCpu(int cpu) {
    CPU_ZERO(&previous_);
    sched_getaffinity(0, sizeof previous_, &previous_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    PinCallingThread(one);
  }
  ~PinnedToCpu() { PinCallingThread(previous_); }
  PinnedToCpu(const PinnedToCpu&) = delete;
  PinnedToCpu& operator=(const PinnedToCpu&) = delete;

 private:
  cpu_set_t previous_;
};

// Made stopped, before the engine runs: a fork later would make the pages of a locked run
// copy-on-write, and the engine's next write to each a page fault.
class BusyLoops {
 public:
  explicit BusyLoops(const std::vector<int>& cpus) {
    const pid_t parent = getpid();
    for (int cpu : cpus) {
      const pid_t pid = fork();
      if (pid < 0) {
        std::perror("generator_bench: fork");
        std::exit(1);
      }
      if (pid == 0) Spin(cpu, parent);
      loops_.push_back({pid, 0});
      int status = 0;
      waitpid(pid, &status, WUNTRACED);
    }
  }
  ~BusyLoops() { Stop(); }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

  void Start() {
    for (Loop& loop : loops_) {
      loop.startNs = MonotonicNs();
      kill(loop.pid, SIGCONT);
    }
  }

  // Ends them; each one's CPU time over the wall time since Start, in per cent.
  std::vector<double> Stop() {
    std::vector<double> shares;
    for (const Loop& loop : loops_) {
      const int64_t endNs = MonotonicNs();
      kill(loop.pid, SIGKILL);
      rusage usage{};
      int status = 0;
      if (wait4(loop.pid, &status, 0, &usage) != loop.pid || loop.startNs == 0) continue;
      const double cpuSeconds =
          static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      shares.push_back(100 * cpuSeconds / (static_cast<double>(endNs - loop.startNs) / 1e9));
    }
    loops_.clear();
    return shares;
  }

 private:
  struct Loop {
    pid_t pid;
    int64_t startNs;
  };

  [[noreturn]] static void Spin(int cpu, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);  // the benchmark ended before the line above
    setpriority(PRIO_PROCESS, 0, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    raise(SIGSTOP);
    volatile uint64_t turns = 0;
    for (;;) turns = turns + 1;
  }

  std::vector<Loop> loops_;
};

}  // namespace pyx::bench
