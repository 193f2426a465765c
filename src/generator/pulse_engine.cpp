#include "generator/pulse_engine.h"

#include <algorithm>

#include "platform/services/error_code.h"

namespace pyx::generator {
namespace {

// The margin covers the latency peak with a quarter to spare and a little more.
constexpr double kMarginOverPeak = 1.25;
constexpr int64_t kMarginPadNs = 10 * kNanosPerMicro;
constexpr int64_t kLeastWarmUpLeadNs = 5 * kNanosPerMicro;
// The share of its time the thread may spin and still run real-time: far enough from the
// kernel's throttling (95 % a second by default) to leave the rest of the machine running.
constexpr double kMostSpinForRealTime = 0.5;
constexpr double kSpinToRegainRealTime = 0.4;
// Alone on one CPU, the engine is awake for at most this share of each window, and rests for
// the rest of it: the other work of that CPU gets the rest, the edges due meanwhile are given up.
constexpr int64_t kSharedCpuWindowNs = 10 * kNanosPerMilli;
constexpr double kSharedCpuAwakeShare = 0.5;

}  // namespace

PulseEngine::PulseEngine(ModemLine& line, EdgeClock& clock, EdgeRing& ring,
                         TimingHost& host, uint64_t t1Us, uint64_t t2Us,
                         const EngineOptions& options)
    : line_(line), clock_(clock), ring_(ring), host_(host), options_(options),
      t1Us_(t1Us), t2Us_(t2Us), shownT1Us_(t1Us), shownT2Us_(t2Us) {
  const int64_t peak = options_.initialMarginNs - kMarginPadNs;
  latencyPeakNs_ = std::max<double>(0, static_cast<double>(peak) / kMarginOverPeak);
  marginNs_ = std::clamp(options_.initialMarginNs, options_.minMarginNs, options_.maxMarginNs);
  shownMarginNs_.store(marginNs_);
}

void PulseEngine::TogglePause() { pauseRequests_.fetch_add(1, std::memory_order_release); }
void PulseEngine::Reverse() { reverseRequests_.fetch_add(1, std::memory_order_release); }
void PulseEngine::LengthenT1(uint64_t micros) {
  t1Added_.fetch_add(micros, std::memory_order_release);
}
void PulseEngine::LengthenT2(uint64_t micros) {
  t2Added_.fetch_add(micros, std::memory_order_release);
}
void PulseEngine::Stop() { stopRequested_.store(true, std::memory_order_release); }

void PulseEngine::Run() {
  bool failed = false;
  try {
    TakeUpRights();
    MeasureWarmUp();
    const int64_t nowNs = clock_.NowNs();
    lastDecayNs_ = nowNs;
    shareWindowStartNs_ = nowNs;
    awakeSinceNs_ = nowNs;
    if (options_.runLimitNs > 0) runEndNs_ = nowNs + options_.runLimitNs;
    ChooseScheduling(true);
    StartSchedule(nowNs + options_.startLeadNs);
    Publish();
    for (;;) {
      ApplyCommands();
      if (stopRequested_.load(std::memory_order_acquire) || PastRunLimit()) break;
      if (paused_) {
        const int64_t untilNs = clock_.NowNs() + options_.longestSleepNs;
        SleepUntil(runEndNs_ > 0 ? std::min(untilNs, runEndNs_) : untilNs);
        continue;
      }
      if (RestForSharedCpu()) continue;
      if (!WaitForEdge()) continue;
      if (!WriteEdge()) break;
    }
  } catch (const ErrorCode& failure) {
    failure_ = failure.detail().empty() ? failure.what() : failure.detail();
    failed = true;
  } catch (const std::exception& failure) {
    failure_ = failure.what();
    failed = true;
  }
  Finish(failed);
  Publish();
  finished_.store(true, std::memory_order_release);
}

void PulseEngine::ApplyCommands() {
  bool changed = false;
  const uint32_t pauses = pauseRequests_.load(std::memory_order_acquire);
  if ((pauses - pauseSeen_) % 2 != 0) {
    paused_ = !paused_;
    // A resume starts afresh: the pause has thrown the old schedule's phase away.
    if (!paused_) StartSchedule(clock_.NowNs() + options_.startLeadNs);
    changed = true;
  }
  pauseSeen_ = pauses;
  const uint32_t reverses = reverseRequests_.load(std::memory_order_acquire);
  if ((reverses - reverseSeen_) % 2 != 0) {
    reversed_ = !reversed_;
    changed = true;
  }
  reverseSeen_ = reverses;
  const uint64_t t1Added = t1Added_.load(std::memory_order_acquire);
  const uint64_t t2Added = t2Added_.load(std::memory_order_acquire);
  if (t1Added != t1AddedSeen_ || t2Added != t2AddedSeen_) {
    t1Us_ += t1Added - t1AddedSeen_;
    t2Us_ += t2Added - t2AddedSeen_;
    t1AddedSeen_ = t1Added;
    t2AddedSeen_ = t2Added;
    ChooseScheduling(false);
    changed = true;
  }
  if (changed) Publish();
}

void PulseEngine::StartSchedule(int64_t t0Ns) {
  nextEdgeNs_ = t0Ns;
  currentHalfNs_ = options_.startLeadNs;
  sleptForEdge_ = false;
}

bool PulseEngine::WaitForEdge() {
  const int64_t nowNs = clock_.NowNs();
  if (!EdgeFitsRunLimit()) {
    // The pulse it would begin would be cut short by the end: the line keeps its level.
    SleepUntil(std::min(runEndNs_, nowNs + options_.longestSleepNs));
    return false;
  }
  AdaptMargin(nowNs, -1);
  // A half period shorter than twice the margin leaves nothing worth sleeping: spin it through.
  const bool sleeps = currentHalfNs_ >= 2 * marginNs_;
  const int64_t writeAtNs = nextEdgeNs_ - std::min(writeTimes_.median(), currentHalfNs_ / 2);
  // The first system call after a sleep is the slow one; let it be the warm-up, not the edge's
  // write. On a USB adapter the warm-up is a bus transfer of its own, and the slow one of
  // varying length: it starts early by the longest of the recent ones, so that it is over a
  // lead before the write even when it takes long; the sleep ends a margin before that.
  const int64_t warmUpNs = warmUpTimes_.longest();
  const int64_t warmUpAtNs = writeAtNs - options_.warmUpLeadNs - warmUpNs;
  if (sleeps && !sleptForEdge_) {
    const int64_t wakeNs = warmUpAtNs - marginNs_;
    if (nowNs < wakeNs) {
      int64_t untilNs = std::min(wakeNs, nowNs + options_.longestSleepNs);
      if (runEndNs_ > 0) untilNs = std::min(untilNs, runEndNs_);
      SleepUntil(untilNs);
      if (untilNs == wakeNs) {
        sleptForEdge_ = true;
        const int64_t wokeNs = clock_.NowNs();
        AdaptMargin(wokeNs, wokeNs - wakeNs);
        ChooseScheduling(false);
      }
      return false;
    }
    sleptForEdge_ = true;
  }
  // Woken too late for the warm-up to end in time (a host that stalled), the edge goes without.
  if (sleeps && clock_.NowNs() < writeAtNs - warmUpNs - kLeastWarmUpLeadNs) {
    clock_.SpinUntil(warmUpAtNs);
    const int64_t warmUpStartNs = clock_.NowNs();
    line_.WarmUp();
    warmUpTimes_.Add(clock_.NowNs() - warmUpStartNs);
  }
  clock_.SpinUntil(writeAtNs);
  return true;
}

bool PulseEngine::PastRunLimit() { return runEndNs_ > 0 && clock_.NowNs() >= runEndNs_; }

bool PulseEngine::EdgeFitsRunLimit() const {
  if (runEndNs_ == 0) return true;
  const bool raises = t1Phase_ != reversed_;
  if (!raises) return nextEdgeNs_ <= runEndNs_;
  return nextEdgeNs_ + HalfPeriodNs(t1Phase_) <= runEndNs_;
}

bool PulseEngine::LineCannotFollow() const {
  return writeTimes_.median() > std::min(HalfPeriodNs(true), HalfPeriodNs(false));
}

bool PulseEngine::WriteEdge() {
  const int64_t startNs = clock_.NowNs();
  // Woken, warmed up or stalled across the end: no edge after it.
  if (PastRunLimit()) return false;
  SkipMissedEdges(startNs);
  if (!EdgeFitsRunLimit()) {
    sleptForEdge_ = false;
    return true;  // the wait holds the level until the end
  }
  // The run of N periods ends at the edge that would begin pulse N + 1, or where it was due.
  // The count is of pulses on the line: one the host stalled through is made afterwards, so a
  // counter behind the port sees exactly N. A stall across the end gives up only the edges
  // that were still to come.
  if (options_.periodLimit > 0 && pulses_ >= options_.periodLimit) {
    const uint64_t endIndex = lastPulseIndex_ + 2;
    if (t1Phase_ || nextIndex_ >= endIndex) {
      if (nextIndex_ > endIndex) missed_ -= nextIndex_ - endIndex;
      return false;
    }
  }
  const OutputLevels levels = LevelsOf(options_.line, t1Phase_ != reversed_);
  line_.Set(levels.dtr, levels.rts);
  const int64_t returnNs = clock_.NowNs();
  ring_.Push(EdgeRecord{nextIndex_, nextEdgeNs_, startNs, returnNs, missedPending_, levels.rts,
                        levels.dtr, EdgeRecord::Kind::Scheduled});
  missedPending_ = 0;
  writeTimes_.Add(returnNs - startNs);
  lineCouldNotFollow_ = lineCouldNotFollow_ || LineCannotFollow();
  if (firstEdgeNs_ < 0) firstEdgeNs_ = returnNs;
  ++edges_;
  // A pulse begins where the line goes to the t1 level from the t2 level; after a stall that
  // swallowed a t2 edge the write finds the line at the t1 level already.
  if (t1Phase_ && !lastWroteT1_) {
    ++pulses_;
    lastPulseIndex_ = nextIndex_;
  }
  lastWroteT1_ = t1Phase_;
  ++nextIndex_;
  currentHalfNs_ = HalfPeriodNs(t1Phase_);
  nextEdgeNs_ += currentHalfNs_;
  t1Phase_ = !t1Phase_;
  sleptForEdge_ = false;
  Publish();
  return true;
}

// An edge later than its whole half period is given up, and so is every one after it that is
// past as well: the line goes to the level the schedule has now, with no burst of catch-up edges.
// A line whose writes are slower than a half period is given up on whole periods only: a single
// half would land each write on the level the line has already, and lock it there.
// Edges are given up in whole periods: giving up one edge alone would leave the next one to
// write the level the line has already, a write that changes nothing and comes late, where
// the edge a period on is on time.
void PulseEngine::SkipMissedEdges(int64_t nowNs) {
  const int64_t behindNs = nowNs - nextEdgeNs_;
  const int64_t halfNs = HalfPeriodNs(t1Phase_);
  if (behindNs < halfNs) return;
  const int64_t periodNs = HalfPeriodNs(true) + HalfPeriodNs(false);
  // A line too slow for its half periods writes its late edge rather than skip it.
  if (LineCannotFollow() && behindNs < periodNs) return;
  // Enough periods that the edge to write is less than its half period late; all of them at
  // once, so that skipping an hour of 1 µs edges takes no time.
  const int64_t periods = (behindNs - halfNs) / periodNs + 1;
  nextEdgeNs_ += periods * periodNs;
  const uint64_t skipped = 2 * static_cast<uint64_t>(periods);
  nextIndex_ += skipped;
  missed_ += skipped;
  missedPending_ += skipped;
}

void PulseEngine::Finish(bool afterFailure) {
  const int64_t startNs = clock_.NowNs();
  const OutputLevels levels = LevelsOf(options_.line, false);
  try {
    line_.Set(levels.dtr, levels.rts);
  } catch (const std::exception& failure) {
    endNs_ = clock_.NowNs();
    finalWrite_ = FinalWrite::Failed;
    if (!afterFailure) {
      const auto* code = dynamic_cast<const ErrorCode*>(&failure);
      failure_ = code && !code->detail().empty() ? code->detail() : failure.what();
    }
    return;
  }
  const int64_t returnNs = clock_.NowNs();
  endNs_ = returnNs;
  finalWrite_ = FinalWrite::Done;
  ring_.Push(EdgeRecord{nextIndex_, startNs, startNs, returnNs, 0, levels.rts, levels.dtr,
                        EdgeRecord::Kind::Final});
}

// What the system gives the timing thread, asked once: the memory lock first (everything the
// run needs is allocated by now), then whether real-time scheduling is allowed at all, tried on
// this thread, and the CPUs it may run on.
void PulseEngine::TakeUpRights() {
  memoryLock_ = host_.LockRunMemory(ring_.storage(), ring_.storageBytes());
  realTimeAllowed_ = host_.UseRealTime(true);
  realTime_ = realTimeAllowed_;
  realTimeWanted_ = true;
  usableCpus_ = host_.UsableCpus();
  spinCapped_ = usableCpus_ <= 1;
}

void PulseEngine::MeasureWarmUp() {
  const int64_t startNs = clock_.NowNs();
  line_.WarmUp();
  warmUpTimes_.Add(clock_.NowNs() - startNs);
}

void PulseEngine::SleepUntil(int64_t untilNs) {
  const int64_t nowNs = clock_.NowNs();
  awakeInWindowNs_ += nowNs - std::max(awakeSinceNs_, shareWindowStartNs_);
  clock_.SleepUntil(untilNs);
  awakeSinceNs_ = clock_.NowNs();
}

bool PulseEngine::RestForSharedCpu() {
  if (!spinCapped_) return false;
  const int64_t nowNs = clock_.NowNs();
  if (nowNs - shareWindowStartNs_ >= kSharedCpuWindowNs) {
    shareWindowStartNs_ = nowNs;
    awakeInWindowNs_ = 0;
  }
  const int64_t awakeNs = awakeInWindowNs_ + nowNs - std::max(awakeSinceNs_, shareWindowStartNs_);
  if (static_cast<double>(awakeNs) < kSharedCpuAwakeShare * kSharedCpuWindowNs) return false;
  int64_t untilNs = shareWindowStartNs_ + kSharedCpuWindowNs;
  if (runEndNs_ > 0) untilNs = std::min(untilNs, runEndNs_);
  SleepUntil(untilNs);
  sleptForEdge_ = false;
  return true;
}

void PulseEngine::ChooseScheduling(bool force) {
  const double margin = static_cast<double>(marginNs_);
  auto spun = [margin](double half) { return half < 2 * margin ? half : margin; };
  const double t1 = static_cast<double>(HalfPeriodNs(true));
  const double t2 = static_cast<double>(HalfPeriodNs(false));
  const double spinShare = (spun(t1) + spun(t2)) / (t1 + t2);
  const bool want = spinShare <= (realTimeWanted_ ? kMostSpinForRealTime : kSpinToRegainRealTime);
  if (force || want != realTimeWanted_) {
    // Without the right there is nothing to switch to; the ordinary scheduling is still asked
    // for (the nice value it takes where allowed).
    if (want != realTime_ || !want) realTime_ = host_.UseRealTime(want && realTimeAllowed_);
    realTimeWanted_ = want;
  }
}

void PulseEngine::AdaptMargin(int64_t nowNs, int64_t latencySampleNs) {
  const double elapsed = static_cast<double>(nowNs - lastDecayNs_);
  lastDecayNs_ = nowNs;
  latencyPeakNs_ *= std::max(0.0, 1.0 - elapsed / static_cast<double>(options_.marginDecayNs));
  if (latencySampleNs >= 0 && latencySampleNs <= options_.maxMarginNs) {
    latencyPeakNs_ = std::max(latencyPeakNs_, static_cast<double>(latencySampleNs));
  }
  const int64_t margin = static_cast<int64_t>(latencyPeakNs_ * kMarginOverPeak) + kMarginPadNs;
  marginNs_ = std::clamp(margin, options_.minMarginNs, options_.maxMarginNs);
}

int64_t PulseEngine::HalfPeriodNs(bool t1Phase) const {
  return static_cast<int64_t>(t1Phase ? t1Us_ : t2Us_) * kNanosPerMicro;
}

void PulseEngine::Publish() {
  shownPaused_.store(paused_, std::memory_order_relaxed);
  shownReversed_.store(reversed_, std::memory_order_relaxed);
  shownRealTime_.store(realTime_, std::memory_order_relaxed);
  shownRealTimeAllowed_.store(realTimeAllowed_, std::memory_order_relaxed);
  shownMemoryLocked_.store(memoryLock_.locked, std::memory_order_relaxed);
  shownMemoryLockLimitBytes_.store(memoryLock_.limitBytes, std::memory_order_relaxed);
  shownUsableCpus_.store(usableCpus_, std::memory_order_relaxed);
  shownSpinCapped_.store(spinCapped_, std::memory_order_relaxed);
  shownSpinning_.store(HalfPeriodNs(true) < 2 * marginNs_ || HalfPeriodNs(false) < 2 * marginNs_,
                       std::memory_order_relaxed);
  shownT1Us_.store(t1Us_, std::memory_order_relaxed);
  shownT2Us_.store(t2Us_, std::memory_order_relaxed);
  shownEdges_.store(edges_, std::memory_order_relaxed);
  shownPulses_.store(pulses_, std::memory_order_relaxed);
  shownMissed_.store(missed_, std::memory_order_relaxed);
  shownMarginNs_.store(marginNs_, std::memory_order_relaxed);
  shownMedianWriteNs_.store(writeTimes_.median(), std::memory_order_relaxed);
  shownLineCannotFollow_.store(LineCannotFollow(), std::memory_order_relaxed);
  shownLineCouldNotFollow_.store(lineCouldNotFollow_, std::memory_order_relaxed);
  shownFirstEdgeNs_.store(firstEdgeNs_, std::memory_order_relaxed);
  shownEndNs_.store(endNs_, std::memory_order_relaxed);
  shownFinalWrite_.store(finalWrite_, std::memory_order_relaxed);
}

EngineStatus PulseEngine::status() const {
  EngineStatus status;
  status.finished = finished_.load(std::memory_order_acquire);
  status.paused = shownPaused_.load(std::memory_order_relaxed);
  status.reversed = shownReversed_.load(std::memory_order_relaxed);
  status.realTime = shownRealTime_.load(std::memory_order_relaxed);
  status.spinning = shownSpinning_.load(std::memory_order_relaxed);
  status.realTimeAllowed = shownRealTimeAllowed_.load(std::memory_order_relaxed);
  status.memoryLocked = shownMemoryLocked_.load(std::memory_order_relaxed);
  status.memoryLockLimitBytes = shownMemoryLockLimitBytes_.load(std::memory_order_relaxed);
  status.usableCpus = shownUsableCpus_.load(std::memory_order_relaxed);
  status.spinCapped = shownSpinCapped_.load(std::memory_order_relaxed);
  status.t1Us = shownT1Us_.load(std::memory_order_relaxed);
  status.t2Us = shownT2Us_.load(std::memory_order_relaxed);
  status.edges = shownEdges_.load(std::memory_order_relaxed);
  status.pulses = shownPulses_.load(std::memory_order_relaxed);
  status.missed = shownMissed_.load(std::memory_order_relaxed);
  status.marginNs = shownMarginNs_.load(std::memory_order_relaxed);
  status.medianWriteNs = shownMedianWriteNs_.load(std::memory_order_relaxed);
  status.lineCannotFollow = shownLineCannotFollow_.load(std::memory_order_relaxed);
  status.lineCouldNotFollow = shownLineCouldNotFollow_.load(std::memory_order_relaxed);
  status.firstEdgeNs = shownFirstEdgeNs_.load(std::memory_order_relaxed);
  status.endNs = shownEndNs_.load(std::memory_order_relaxed);
  status.finalWrite = shownFinalWrite_.load(std::memory_order_relaxed);
  status.line = options_.line;
  return status;
}

}  // namespace pyx::generator
