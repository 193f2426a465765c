#include "platform/serial/device_watch.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/posix/wake_signal.h"
#include "platform/serial/line_errors.h"
#include "platform/serial/report_interval.h"
#include "platform/services/escaped_text.h"

namespace pyx {
namespace {

constexpr auto kWakeResendInterval = std::chrono::milliseconds(1);

[[noreturn]] void RaiseUnwatchable(const std::string& path, const char* call, int failure) {
  throw InputsUnwatchable("the driver of " + Escaped(path) +
                          " cannot report changes of its inputs (" + call + ": " +
                          std::strerror(failure) + ")");
}

InputLevels LevelsOf(int modemWord) { return InputLevels{ModemWordInputs(modemWord)}; }

}  // namespace

DeviceWatch::DeviceWatch(TtyCalls& calls, int fd, std::string path, Clock& clock)
    : calls_(calls), fd_(fd), path_(std::move(path)), clock_(clock) {
  if (int failure = calls_.GetInputCounts(fd_, counts_)) {
    if (MeansNoSuchCall(failure)) RaiseUnwatchable(path_, "TIOCGICOUNT", failure);
    RaiseLineError(LineStep::Watch, failure, path_);
  }
  levels_ = ReadLevels();
  reportIntervalNs_ = ReportIntervalNs(calls_, fd_);
  InstallWakeSignal();
}

InputLevels DeviceWatch::ReadLevels() {
  int word = 0;
  if (int failure = calls_.GetModemWord(fd_, word)) RaiseLineError(LineStep::Watch, failure, path_);
  return LevelsOf(word);
}

InputLevels DeviceWatch::Levels() {
  const InputLevels levels = ReadLevels();
  // Before the first wait these are where the changes are counted from: what came before
  // (the internal loop switched on since the watch was made) is no change of the run's.
  if (!waiterKnown_.load(std::memory_order_relaxed)) {
    if (int failure = calls_.GetInputCounts(fd_, counts_)) RaiseLineError(LineStep::Watch, failure, path_);
    levels_ = levels;
  }
  return levels;
}

std::optional<InputChange> DeviceWatch::WaitForChange() {
  if (!waiterKnown_.load(std::memory_order_relaxed)) {
    waiter_ = pthread_self();
    TakeWakeSignalHere();
    waiterKnown_.store(true, std::memory_order_release);
  }
  for (;;) {
    // Marked before the flag is read, and Interrupt sets the flag before it reads the mark:
    // one of the two sees the other, so a wait is never begun unseen after an Interrupt.
    inWait_.store(true);
    if (interrupted_.load()) {
      inWait_.store(false);
      return std::nullopt;
    }
    // TIOCMIWAIT waits for a change after its own start: one that came since the counts were
    // last read would be seen only with the next, so the counts are looked at first.
    InputCounts before{};
    const bool alreadyChanged = calls_.GetInputCounts(fd_, before) == 0 && before != counts_;
    const int failure = alreadyChanged ? 0 : calls_.WaitForInputChange(fd_);
    const int64_t seenNs = clock_.NowNs();
    inWait_.store(false);
    if (failure == EINTR) {
      if (interrupted_.load()) return std::nullopt;
      continue;  // another SIGURG, sent to the process
    }
    if (failure) {
      if (!waited_ && MeansNoSuchCall(failure)) RaiseUnwatchable(path_, "TIOCMIWAIT", failure);
      RaiseLineError(LineStep::Watch, failure, path_);
    }
    if (!alreadyChanged) waited_ = true;
    int word = 0;
    if (int failed = calls_.GetModemWord(fd_, word)) RaiseLineError(LineStep::Watch, failed, path_);
    const int64_t readNs = clock_.NowNs();
    InputCounts counts{};
    if (int failed = calls_.GetInputCounts(fd_, counts)) RaiseLineError(LineStep::Watch, failed, path_);
    InputChange change;
    change.timeNs = seenNs;
    change.uncertaintyNs = readNs - seenNs + reportIntervalNs_;
    change.levels = LevelsOf(word);
    bool counted = false;
    for (size_t input = 0; input < counts.size(); ++input) {
      change.transitions[input] = counts[input] - counts_[input];  // the counters wrap
      counted = counted || change.transitions[input] != 0;
    }
    counts_ = counts;
    // A wake-up with nothing to show (a change already reported, counted and read at once).
    if (!counted && change.levels == levels_) continue;
    levels_ = change.levels;
    return change;
  }
}

void DeviceWatch::Interrupt() {
  interrupted_.store(true);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kWakeTriesNs);
  while (inWait_.load()) {
    if (waiterKnown_.load(std::memory_order_acquire)) SendWakeSignal(waiter_);
    if (std::chrono::steady_clock::now() >= giveUp) return;
    std::this_thread::sleep_for(kWakeResendInterval);
  }
}

}  // namespace pyx
