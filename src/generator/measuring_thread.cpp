#include "generator/measuring_thread.h"

#include <chrono>

#include "platform/posix/signal_free_thread.h"
#include "platform/services/error_code.h"

namespace pyx::generator {
namespace {

using Steady = std::chrono::steady_clock;

// Waits on real time for done(), at most ns; whether it came.
template <typename Done>
bool AwaitFor(int64_t ns, Done done) {
  const auto giveUp = Steady::now() + std::chrono::nanoseconds(ns);
  while (!done()) {
    if (Steady::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// The longest a thread may take to come to its first wait, on a machine as busy as any.
constexpr int64_t kLongestStartNs = 2 * kNanosPerSecond;

}  // namespace

MeasuringThread::MeasuringThread(std::unique_ptr<InputWatch> watch, size_t ringCapacity)
    : shared_(std::make_shared<Shared>(std::move(watch), ringCapacity)) {}

MeasuringThread::~MeasuringThread() { Stop(); }

void MeasuringThread::Run(Shared& shared) {
  try {
    shared.aboutToWait.store(true, std::memory_order_release);
    while (std::optional<InputChange> change = shared.watch->WaitForChange())
      shared.ring.Push(*change);
  } catch (const InputsUnwatchable& refusal) {
    shared.problem = refusal.what();
    shared.refused.store(true, std::memory_order_release);
  } catch (const ErrorCode& failure) {
    shared.problem = failure.detail().empty() ? failure.what() : failure.detail();
  } catch (const std::exception& failure) {
    shared.problem = failure.what();
  }
  shared.ended.store(true, std::memory_order_release);
}

std::string MeasuringThread::Start() {
  std::shared_ptr<Shared> shared = shared_;
  thread_ = StartSignalFreeThread([shared] { Run(*shared); });
  if (AwaitFor(kLongestStartNs, [this] { return shared_->aboutToWait.load(); }))
    AwaitFor(kFirstWaitGraceNs, [this] { return ended(); });
  return ended() && refused() ? problem() : std::string();
}

bool MeasuringThread::Stop() {
  if (stopped_ || !thread_.joinable()) return joined_;
  stopped_ = true;
  shared_->watch->Interrupt();
  if (!AwaitFor(kMeasuringStopWaitNs, [this] { return ended(); })) {
    thread_.detach();  // it keeps its own share of the watch and the ring
    joined_ = false;
    return false;
  }
  thread_.join();
  return true;
}

}  // namespace pyx::generator
