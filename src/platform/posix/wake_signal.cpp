/*
 * Uses SIGURG to break a chosen thread out of a blocking call, counting each delivery.
 */
#include "platform/posix/wake_signal.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace pyx {
namespace {

std::atomic<uint64_t> taken{0};

void Taken(int) { taken.fetch_add(1, std::memory_order_relaxed); }

sigset_t WakeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGURG);
  return set;
}

}  // namespace

void InstallWakeSignal() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = Taken;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked call returns EINTR
    sigaction(SIGURG, &action, nullptr);
  });
  // Outside call_once because the mask is per thread: every caller blocks the signal, and threads
  // it then creates inherit that.
  const sigset_t set = WakeSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TakeWakeSignalHere() {
  const sigset_t set = WakeSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Sends to a thread that blocks the signal merge into one pending delivery, so the count can lag
// behind the sends.
void SendWakeSignal(pthread_t thread) { pthread_kill(thread, SIGURG); }

uint64_t WakeSignalsTaken() { return taken.load(std::memory_order_relaxed); }

}  // namespace pyx
