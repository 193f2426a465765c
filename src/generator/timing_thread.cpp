#include "generator/timing_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/posix/signal_free_thread.h"

namespace pyx::generator {
namespace {

// Above ordinary threads, below the kernel's interrupt threads (50), which the line needs.
constexpr int kRealTimePriority = 40;
// Spinning under ordinary scheduling, the thread should lose its CPU as seldom as the system
// lets it.
constexpr int kOrdinaryNice = -20;

}  // namespace

bool LinuxTimingPriority::UseRealTime(bool realTime) {
  sched_param parameters{};
  parameters.sched_priority = realTime ? kRealTimePriority : 0;
  const int policy = realTime ? SCHED_FIFO : SCHED_OTHER;
  if (!realTime) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kOrdinaryNice);
  if (pthread_setschedparam(pthread_self(), policy, &parameters) == 0) return realTime;
  int currentPolicy = SCHED_OTHER;
  pthread_getschedparam(pthread_self(), &currentPolicy, &parameters);
  return currentPolicy == SCHED_FIFO;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PYX_SANITIZER_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PYX_SANITIZER_SHADOW 1
#endif
#endif

// Under a sanitizer nothing is locked: the terabytes of shadow memory it reserves would be.
void LockMemoryIfAllowed() {
#ifndef PYX_SANITIZER_SHADOW
  mlockall(MCL_CURRENT | MCL_FUTURE);
#endif
}

std::thread StartTimingThread(std::function<void()> body) {
  return StartSignalFreeThread([body = std::move(body)] {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    body();
  });
}

}  // namespace pyx::generator
