#include "generator/timing_host.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "platform/posix/signal_free_thread.h"
#include "platform/posix/timing_capabilities.h"

namespace pyx::generator {
namespace {

// Above ordinary threads, below the kernel's interrupt threads (50), which the line needs.
constexpr int kRealTimePriority = 40;
// Spinning under ordinary scheduling, the thread should lose its CPU as seldom as the system
// lets it.
constexpr int kOrdinaryNice = -20;
// The timing thread's calls go no deeper than this; its pages are touched and locked up front.
constexpr size_t kTimingStackBytes = 64 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PYX_SANITIZER_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PYX_SANITIZER_SHADOW 1
#endif
#endif

uint64_t LockLimitBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return MemoryLock::kNoLimit;
  return limit.rlim_cur;
}

// Touches the stack below the caller, so that no edge's call takes a page fault for it.
__attribute__((noinline)) void TouchStack() {
  volatile unsigned char pages[kTimingStackBytes];
  for (size_t i = 0; i < sizeof pages; i += 4096) pages[i] = 0;
}

bool LockRange(const void* start, size_t bytes) { return mlock(start, bytes) == 0; }

// Under a sanitizer nothing is locked: the terabytes of shadow memory it reserves would be.
constexpr bool kMayLock =
#ifdef PYX_SANITIZER_SHADOW
    false;
#else
    true;
#endif

}  // namespace

bool LinuxTimingHost::UseRealTime(bool realTime) {
  sched_param parameters{};
  parameters.sched_priority = realTime ? kRealTimePriority : 0;
  const int policy = realTime ? SCHED_FIFO : SCHED_OTHER;
  // Refused without the right (RLIMIT_NICE): the thread then stays at nice 0, as it is.
  if (!realTime) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kOrdinaryNice);
  if (pthread_setschedparam(pthread_self(), policy, &parameters) == 0) return realTime;
  int currentPolicy = SCHED_OTHER;
  pthread_getschedparam(pthread_self(), &currentPolicy, &parameters);
  return currentPolicy == SCHED_FIFO;
}

// mlockall without MCL_FUTURE: with it, every later mapping would count against the limit and
// fail once over it, the trace's buffers and the terminal's among them.
MemoryLock LinuxTimingHost::LockRunMemory(const void* ring, size_t ringBytes) {
  MemoryLock lock;
  lock.limitBytes = LockLimitBytes();
  // The stack from this frame down by what the engine's calls need, as TouchStack left it.
  const auto stackTop = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  TouchStack();
  const size_t stackBytes = kTimingStackBytes + 4096;
  const auto* stack = reinterpret_cast<const void*>(stackTop - stackBytes);
  if (!kMayLock) return lock;
  // All of it where the limit (or CAP_IPC_LOCK) allows; the kernel refuses at once otherwise.
  if (mlockall(MCL_CURRENT) == 0) {
    lock.locked = true;
    lock.limitBytes = MemoryLock::kNoLimit;
    return lock;
  }
  // Else what the edges touch, when that fits: the ring and this thread's stack.
  if (LockRange(ring, ringBytes)) {
    if (LockRange(stack, stackBytes)) {
      lock.locked = true;
      return lock;
    }
    munlock(ring, ringBytes);
  }
  // Unlocked, the ring's pages are still all there before the first edge: its constructor
  // wrote every record.
  return lock;
}

int LinuxTimingHost::UsableCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return CPU_COUNT(&cpus);
}

std::thread LinuxTimingHost::StartThread(std::function<void()> body) {
  return StartTimingThread(std::move(body));
}

std::thread StartTimingThread(std::function<void()> body) {
  std::thread timing = StartSignalFreeThread([body = std::move(body)] {
    TakeUpTimingCapabilities();
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    body();
  });
  // The new thread has its copy of them; from here on they are its alone.
  DropTimingCapabilities();
  return timing;
}

}  // namespace pyx::generator
