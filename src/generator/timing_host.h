#pragma once
// What the timing thread asks of the system it runs on: real-time scheduling, locked memory,
// fine timer slack, no signals (they belong to the screen's thread), and how many CPUs it may
// use. An ordinary user under the default limits gets none of the rights; the engine then
// runs under ordinary scheduling on unlocked memory and says so.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace pyx::generator {

// What locking the run's memory came to.
struct MemoryLock {
  bool locked = false;  // the run's pages stay in memory: no edge waits for one to come back
  // The lock limit (RLIMIT_MEMLOCK) in bytes; kNoLimit when there is none or the process may
  // lock without one.
  uint64_t limitBytes = 0;
  static constexpr uint64_t kNoLimit = UINT64_MAX;
};

class TimingHost {
 public:
  virtual ~TimingHost() = default;
  // Puts the calling thread under real-time scheduling, or back under the ordinary one.
  // Returns whether it now runs real-time; without the right it stays ordinary.
  virtual bool UseRealTime(bool realTime) = 0;
  // From the timing thread, once everything the run needs is allocated: keeps the pages of the
  // run in memory, all of the process's when the limit allows it, else the ring of edges
  // (ring, ringBytes) and this thread's stack. It never locks memory that is yet to be
  // allocated, so no later allocation can fail for it.
  virtual MemoryLock LockRunMemory(const void* ring, size_t ringBytes) = 0;
  // The CPUs the timing thread may run on (its affinity mask).
  virtual int UsableCpus() = 0;
  // Starts the timing thread with body: StartTimingThread on the real system.
  virtual std::thread StartThread(std::function<void()> body) = 0;
};

class LinuxTimingHost : public TimingHost {
 public:
  bool UseRealTime(bool realTime) override;
  MemoryLock LockRunMemory(const void* ring, size_t ringBytes) override;
  int UsableCpus() override;
  std::thread StartThread(std::function<void()> body) override;
};

// Starts body on a thread that never sees a signal, with the timer slack at 1 ns so that its
// sleeps end when asked rather than up to 50 µs later. An installed tocsa.com's capabilities
// for real-time and locked memory go with it: the calling thread has none left afterwards
// (platform/posix/timing_capabilities.h), so a second timing thread started from the same
// thread runs without them. tocsa.com starts one a run.
std::thread StartTimingThread(std::function<void()> body);

}  // namespace pyx::generator
