#pragma once
// The measuring thread: it waits on the line's inputs while the train runs and hands each
// change to the reader (the screen's loop or the script's) through a ring without a lock. It
// is started before the engine, and stopped after it in a bounded time, whatever the driver
// does: a wait that never wakes (a UART in loop mode under an emulator raises no interrupt)
// must not hold up Esc or SIGTERM.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/services/modem_inputs.h"
#include "platform/services/clock.h"
#include "platform/services/spsc_ring.h"

namespace pyx::generator {

// A refusal of the first wait comes at once; this long after the thread is about to wait, the
// engine may start.
inline constexpr int64_t kFirstWaitGraceNs = 5 * kNanosPerMilli;
// How long a stop waits for the thread once the watch is interrupted.
inline constexpr int64_t kMeasuringStopWaitNs = 50 * kNanosPerMilli;

class MeasuringThread {
 public:
  explicit MeasuringThread(std::unique_ptr<InputWatch> watch, size_t ringCapacity = size_t{1} << 16);
  ~MeasuringThread();  // Stop
  MeasuringThread(const MeasuringThread&) = delete;
  MeasuringThread& operator=(const MeasuringThread&) = delete;

  // Starts the thread (signal-free but for the watch's own wake-up) and gives it a moment to
  // begin its first wait. The driver's refusal, when it comes by then, in words; else empty.
  std::string Start();

  // The reader's thread only: each change in its order.
  template <typename Visit>
  size_t Drain(Visit&& visit) {
    return shared_->ring.Drain(std::forward<Visit>(visit));
  }
  // How often the line's path reports its inputs at best (the watch's), 0 for each change.
  int64_t reportIntervalNs() const { return shared_->watch->reportIntervalNs(); }
  // Changes the ring had no room for (the reader fell a whole ring behind).
  uint64_t dropped() const { return shared_->ring.dropped(); }

  // The thread ended by itself: the driver refused to wait, or the device failed.
  bool ended() const { return shared_->ended.load(std::memory_order_acquire); }
  // It ended on a refusal or a failure of the device (not a stop); problem() says which.
  bool failed() const { return ended() && !shared_->problem.empty(); }
  bool refused() const { return ended() && shared_->refused.load(std::memory_order_acquire); }
  // What ended it, once ended().
  const std::string& problem() const { return shared_->problem; }

  // Interrupts the watch and joins the thread, waiting for it kMeasuringStopWaitNs at most
  // (on real time: the thread is a real one). False when it is still in the driver: it is
  // then left behind, with the watch and the ring it uses.
  bool Stop();

 private:
  struct Shared {
    Shared(std::unique_ptr<InputWatch> watch, size_t capacity)
        : watch(std::move(watch)), ring(capacity) {}
    std::unique_ptr<InputWatch> watch;
    SpscRing<InputChange> ring;
    std::atomic<bool> aboutToWait{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> refused{false};
    std::string problem;  // written before ended is set
  };
  static void Run(Shared& shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool stopped_ = false;
  bool joined_ = true;  // what the stop came to
};

}  // namespace pyx::generator
