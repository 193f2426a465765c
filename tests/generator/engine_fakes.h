#pragma once
// Fakes for the timing engine: a virtual clock with scripted events and stalls, a line that
// records every change (and its internal loop, and has a watch on its inputs), and a host
// that records what it was asked and starts the timing thread as a plain one.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "generator/edge_clock.h"
#include "generator/timing_host.h"
#include "platform/services/modem_line.h"
#include "platform/services/error_code.h"

namespace pyx::generator::test {

// Sleeping and spinning move virtual time on at once. Events due on the way run there, in order.
class FakeEdgeClock : public EdgeClock {
 public:
  int64_t NowNs() override { return nowNs_; }
  void SleepUntil(int64_t deadlineNs) override {
    if (beforeSleep) beforeSleep();
    ++sleeps;
    const int64_t beforeNs = nowNs_;
    MoveTo(deadlineNs + wakeLatencyNs_);
    sleptNs += nowNs_ - beforeNs;
  }
  void SpinUntil(int64_t deadlineNs) override { MoveTo(deadlineNs); }

  void At(int64_t atNs, std::function<void()> action) {
    events_.emplace(atNs, Event{std::move(action), 0});
  }
  // The host stops the machine at atNs for durationNs: whatever wait passes atNs ends that
  // much later.
  void StallAt(int64_t atNs, int64_t durationNs) { events_.emplace(atNs, Event{{}, durationNs}); }
  // Every sleep comes back this much after its deadline.
  void SetWakeLatency(int64_t latencyNs) { wakeLatencyNs_ = latencyNs; }

  int sleeps = 0;
  int64_t sleptNs = 0;  // in all sleeps, stalls on the way included
  // Called as each sleep begins: a test's hold on a loop while another thread catches up.
  std::function<void()> beforeSleep;

 private:
  struct Event {
    std::function<void()> action;
    int64_t stallNs;
  };
  void MoveTo(int64_t targetNs) {
    while (!events_.empty() && events_.begin()->first <= targetNs) {
      auto [atNs, event] = *events_.begin();
      events_.erase(events_.begin());
      if (atNs > nowNs_) nowNs_ = atNs;
      if (event.action) {
        event.action();
      } else {
        targetNs = std::max(targetNs, atNs + event.stallNs);
      }
    }
    if (targetNs > nowNs_) nowNs_ = targetNs;
  }

  int64_t nowNs_ = 0;
  int64_t wakeLatencyNs_ = 0;
  std::multimap<int64_t, Event> events_;
};

struct LineChange {
  int64_t timeNs;
  bool dtr;
  bool rts;
  bool operator==(const LineChange&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LineChange& change) {
  return out << "{" << change.timeNs << " ns, DTR " << change.dtr << ", RTS " << change.rts << "}";
}

// What became of a FakeModemLine's watch on its inputs, kept by the line: the watch itself
// belongs to the measuring thread, which may leave it behind.
struct WatchRecord {
  std::mutex mutex;
  std::condition_variable woken;
  bool interrupted = false;
};

// A watch whose inputs never change: it waits until Interrupt.
class FakeInputWatch : public InputWatch {
 public:
  explicit FakeInputWatch(std::shared_ptr<WatchRecord> record) : record_(std::move(record)) {}
  InputLevels Levels() override { return {}; }
  std::optional<InputChange> WaitForChange() override {
    std::unique_lock lock(record_->mutex);
    record_->woken.wait(lock, [this] { return record_->interrupted; });
    return std::nullopt;
  }
  void Interrupt() override {
    std::lock_guard lock(record_->mutex);
    record_->interrupted = true;
    record_->woken.notify_all();
  }

 private:
  std::shared_ptr<WatchRecord> record_;
};

// Records each Set with the virtual time it returned at; can be told to fail from a given Set
// (or at that one only), to take time, as a device's write does, and to hold a Set as a driver
// that never answers would, until the test lets it go (from another thread). Has an internal
// loop whose switching it records, and a watch on its inputs that never sees a change.
class FakeModemLine : public ModemLine {
 public:
  explicit FakeModemLine(EdgeClock& clock) : clock_(clock) {}
  std::unique_ptr<InputWatch> WatchInputs() override {
    if (!watchable) throw InputsUnwatchable("this line cannot report changes of its inputs");
    return std::make_unique<FakeInputWatch>(watch);
  }
  bool SetLoopback(bool on) override {
    std::lock_guard lock(mutex_);
    loopbackSets_.push_back(on);
    changed_.notify_all();
    return hasLoop;
  }
  // Every SetLoopback so far, in order.
  std::vector<bool> loopbackSets() {
    std::lock_guard lock(mutex_);
    return loopbackSets_;
  }
  // Waits (ten seconds at most: a guard) until the loop has been asked to go off, which may
  // be done from a thread of its own; whether it was.
  bool WaitUntilLoopOff() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] {
      return !loopbackSets_.empty() && !loopbackSets_.back();
    });
  }
  bool watchInterrupted() {
    std::lock_guard lock(watch->mutex);
    return watch->interrupted;
  }
  bool hasLoop = true;
  bool watchable = true;
  std::shared_ptr<WatchRecord> watch = std::make_shared<WatchRecord>();
  void Set(bool dtr, bool rts) override {
    const int setNumber = sets_++;
    if (setNumber == holdAtSet_) Hold();
    if (failFromSet_ >= 0 && (failOnce_ ? setNumber == failFromSet_ : setNumber >= failFromSet_)) {
      throw ErrorCode(error::kDeviceIoError, "the adapter was unplugged");
    }
    if (writeNs > 0) clock_.SpinUntil(clock_.NowNs() + writeNs);
    changes.push_back({clock_.NowNs(), dtr, rts});
  }
  void WarmUp() override {
    const bool first = warmUps.empty();
    warmUps.push_back(clock_.NowNs());
    int64_t takesNs = first && firstWarmUpNs >= 0 ? firstWarmUpNs : warmUpNs;
    if (!warmUpCycleNs.empty()) takesNs = warmUpCycleNs[(warmUps.size() - 1) % warmUpCycleNs.size()];
    if (takesNs > 0) clock_.SpinUntil(clock_.NowNs() + takesNs);
  }
  // Sets are counted from 0, those that fail among them.
  void FailFromSet(int setNumber) { failFromSet_ = setNumber; }
  void FailAtSet(int setNumber) {
    failFromSet_ = setNumber;
    failOnce_ = true;
  }
  void HoldAtSet(int setNumber) { holdAtSet_ = setNumber; }
  void WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void LetGo() {
    std::lock_guard lock(mutex_);
    letGo_ = true;
    changed_.notify_all();
  }

  std::vector<LineChange> changes;
  std::vector<int64_t> warmUps;
  int64_t writeNs = 0;
  int64_t warmUpNs = 0;  // a USB adapter's TIOCMGET is a bus transfer of its own
  int64_t firstWarmUpNs = -1;  // when set, the first warm-up takes this long instead
  std::vector<int64_t> warmUpCycleNs;  // when set, the warm-ups take these in turn

 private:
  void Hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return letGo_; });
  }

  EdgeClock& clock_;
  int sets_ = 0;
  int failFromSet_ = -1;
  bool failOnce_ = false;
  int holdAtSet_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool letGo_ = false;
  std::vector<bool> loopbackSets_;
};

class FakeTimingHost : public TimingHost {
 public:
  bool UseRealTime(bool realTime) override {
    requests.push_back(realTime);
    return realTime && allowed;
  }
  MemoryLock LockRunMemory(const void*, size_t ringBytes) override {
    lockedBytes = lock.locked ? ringBytes : 0;
    return lock;
  }
  int UsableCpus() override { return cpus; }
  // A plain thread, which says when its body has returned.
  std::thread StartThread(std::function<void()> body) override {
    return std::thread([this, body = std::move(body)] {
      body();
      std::lock_guard lock(mutex_);
      threadEnded_ = true;
      ended_.notify_all();
    });
  }
  // Waits (ten seconds at most: a guard) until the timing thread's body has returned.
  void WaitUntilThreadEnded() {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::seconds(10), [this] { return threadEnded_; });
  }
  bool allowed = true;
  std::vector<bool> requests;
  MemoryLock lock{true, MemoryLock::kNoLimit};
  size_t lockedBytes = 0;
  int cpus = 4;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool threadEnded_ = false;
};

}  // namespace pyx::generator::test
