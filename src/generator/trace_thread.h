#pragma once
// The thread that writes the trace (PYX_TRACE) while the generator runs: it empties the line's
// change log every few milliseconds whatever the screen's thread is doing, so a terminal that
// is slow to take the screen never costs the trace a change.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace pyx::generator {

// The log holds 65536 changes, some 0.65 s at 10 / 10 µs: far more than this.
inline constexpr int64_t kTraceDrainIntervalMs = 10;

class TraceThread {
 public:
  // Calls drain every kTraceDrainIntervalMs until Stop; drain handles its own failures.
  // cutShort, when given, makes a drain that waits for a reader that takes nothing give up
  // within a bounded time, from any thread (SerialLines::RunEnding).
  explicit TraceThread(std::function<void()> drain, std::function<void()> cutShort = {});
  ~TraceThread();  // Stop
  TraceThread(const TraceThread&) = delete;
  TraceThread& operator=(const TraceThread&) = delete;

  // Ends the thread after its drain under way, if any, cut short first so that a stalled
  // reader cannot hold the end up; the caller drains the rest.
  void Stop();

 private:
  void Run();

  std::function<void()> drain_;
  std::function<void()> cutShort_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pyx::generator
