/*
 * A worker thread alternates between draining and a timed wait until Stop sets the flag, cuts a
 * drain short, wakes the worker and joins it.
 */
#include "generator/trace_thread.h"

#include <chrono>

#include "platform/posix/signal_free_thread.h"

namespace pyx::generator {

TraceThread::TraceThread(std::function<void()> drain, std::function<void()> cutShort)
    : drain_(std::move(drain)),
      cutShort_(std::move(cutShort)),
      thread_(StartSignalFreeThread([this] { Run(); })) {}

TraceThread::~TraceThread() { Stop(); }

void TraceThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (cutShort_) cutShort_();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TraceThread::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Unlocked during the drain, so Stop can take the mutex and reach cutShort_ while drain_ is
    // still busy.
    lock.unlock();
    drain_();
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(kTraceDrainIntervalMs),
                   [this] { return stopping_; });
  }
}

}  // namespace pyx::generator
