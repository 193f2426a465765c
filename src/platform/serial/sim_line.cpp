#include "platform/serial/sim_line.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/posix/monotonic_clock.h"
#include "platform/services/error_code.h"

namespace pyx {
namespace {

// Output changes between two looks of the watch: some 20 ms of 10 / 10 µs pulses, twenty
// times the watch's longest sleep.
constexpr size_t kRecordCapacity = 4096;

Clock& PlatformClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace

// Waits on a condition variable, so that Interrupt ends a sleep at once, until the next change
// is due or the poll's time has come. The condition variable's clock is the steady clock, which
// is CLOCK_MONOTONIC as the platform clock is: there its wait is the whole sleep. A virtual
// clock's time (a test's, from 0) is long past on the steady clock: its wait returns at once,
// and the virtual clock's own sleep moves it on.
class SimLine::Watch : public InputWatch {
 public:
  explicit Watch(SimLine& line) : line_(line) {
    // Everything due before the watch began is the levels it starts with, not a change.
    const int64_t nowNs = line_.TakeRecords();
    while (line_.inputs_.TakeChangeDueBy(nowNs)) {
    }
  }
  ~Watch() override { line_.watched_.store(false, std::memory_order_release); }

  InputLevels Levels() override {
    const int64_t nowNs = line_.TakeRecords();
    while (line_.inputs_.TakeChangeDueBy(nowNs)) {
    }
    return line_.inputs_.levels();
  }

  std::optional<InputChange> WaitForChange() override {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (interrupted_) {
        interrupted_ = false;  // the changes not taken yet stay for the next wait
        return std::nullopt;
      }
      lock.unlock();
      const int64_t nowNs = line_.TakeRecords();
      if (std::optional<InputChange> change = line_.inputs_.TakeChangeDueBy(nowNs)) return change;
      int64_t wakeNs = nowNs + kWatchPollNs;
      if (std::optional<int64_t> dueNs = line_.inputs_.NextDueNs(); dueNs && *dueNs < wakeNs)
        wakeNs = *dueNs;
      lock.lock();
      if (interrupted_) continue;
      const auto wake = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wakeNs));
      if (woken_.wait_until(lock, wake) == std::cv_status::timeout) {
        lock.unlock();
        line_.clock_.SleepUntil(wakeNs);
        lock.lock();
      }
    }
  }

  void Interrupt() override {
    {
      std::lock_guard lock(mutex_);
      interrupted_ = true;
    }
    woken_.notify_all();
  }

 private:
  SimLine& line_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool interrupted_ = false;
};

SimLine::SimLine() : SimLine(PlatformClock()) {}

SimLine::SimLine(Clock& clock, std::optional<SimDevice> device)
    : clock_(clock),
      device_(std::move(device)),
      records_(std::make_unique<SpscRing<SimOutputRecord>>(kRecordCapacity)),
      inputs_(device_) {
  recording_.store(device_.has_value(), std::memory_order_release);
}

SimLine::~SimLine() = default;

void SimLine::Set(bool dtr, bool rts) {
  const uint64_t done = writes_.load(std::memory_order_relaxed);
  while (done >= hangFrom_.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(std::chrono::hours(1));
  if (done >= failFrom_.load(std::memory_order_relaxed))
    throw ErrorCode(error::kDeviceFault, "simulated line failed as told");
  dtr_.store(dtr, std::memory_order_relaxed);
  rts_.store(rts, std::memory_order_relaxed);
  writes_.store(done + 1, std::memory_order_relaxed);
  if (recording_.load(std::memory_order_acquire))
    Record(dtr, rts, loopback_.load(std::memory_order_relaxed));
}

void SimLine::Record(bool dtr, bool rts, bool loop) {
  recordInFlight_.store(true, std::memory_order_relaxed);
  // Paired with the fence in TakeRecords: a watch that does not see this Set under way read
  // its clock before this Set reads it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const int64_t timeNs = clock_.NowNs();
  latest_.store(static_cast<uint64_t>(timeNs) << 3 | (loop ? 4u : 0u) | (dtr ? 2u : 0u) |
                    (rts ? 1u : 0u),
                std::memory_order_release);
  records_->Push({timeNs, dtr, rts, loop});
  recordInFlight_.store(false, std::memory_order_release);
}

int64_t SimLine::TakeRecords() {
  for (;;) {
    const int64_t nowNs = clock_.NowNs();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const bool inFlight = recordInFlight_.load(std::memory_order_acquire);
    records_->Drain([this](const SimOutputRecord& record) {
      inputs_.Take(record);
      lastTakenNs_ = record.timeNs;
    });
    if (records_->TakeDropped() > 0) {
      // A whole ring behind: the device follows the outputs from their latest levels on.
      const uint64_t packed = latest_.load(std::memory_order_acquire);
      const SimOutputRecord latest{static_cast<int64_t>(packed >> 3), (packed & 2) != 0,
                                   (packed & 1) != 0, (packed & 4) != 0};
      if (packed != kNoRecord && latest.timeNs > lastTakenNs_) {
        inputs_.Take(latest);
        lastTakenNs_ = latest.timeNs;
      }
    }
    if (!inFlight) return nowNs;
    std::this_thread::yield();  // a Set takes well under a microsecond from its clock read
  }
}

std::unique_ptr<InputWatch> SimLine::WatchInputs() {
  if (watched_.exchange(true, std::memory_order_acq_rel))
    throw std::logic_error("a simulated line's inputs are watched by one watch at a time");
  return std::make_unique<Watch>(*this);
}

bool SimLine::SetLoopback(bool on) {
  loopback_.store(on, std::memory_order_relaxed);
  recording_.store(true, std::memory_order_release);
  Record(dtr(), rts(), on);
  // A plain line needs its outputs' times only while it loops them back.
  if (!on && !device_) recording_.store(false, std::memory_order_release);
  return true;
}

void SimLine::FailAfter(uint64_t writes) {
  failFrom_.store(writes_.load(std::memory_order_relaxed) + writes, std::memory_order_relaxed);
}

void SimLine::HangAfter(uint64_t writes) {
  hangFrom_.store(writes_.load(std::memory_order_relaxed) + writes, std::memory_order_relaxed);
}

}  // namespace pyx
