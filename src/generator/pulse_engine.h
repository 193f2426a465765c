#pragma once
// The timing engine: the pulse train on one line, from its own thread.
//
// Edge k is due at t0 + the sum of the half periods before it, in 64-bit nanoseconds, so no
// error accumulates however long it runs. Before each edge the engine sleeps until a margin
// ahead of it and spins for the rest; the margin follows the wake-up latency it measures.
// Half periods too short to sleep in are spun through under ordinary scheduling, since the
// kernel throttles a real-time thread that never sleeps. Each write starts early by the
// median time the line's recent writes took, so that it returns at its edge; a device line is
// warmed up before it, and the engine wakes early enough for the warm-up the line needs. With
// only one CPU to run on, the engine spins at most half of the time, so that the rest of the
// machine (the screen and the trace among it) still runs; the edges due while it rests are
// given up.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "generator/edge_clock.h"
#include "generator/edge_ring.h"
#include "generator/recent_median.h"
#include "generator/timing_host.h"
#include "generator/wave_line.h"
#include "platform/services/modem_line.h"
#include "platform/services/clock.h"

namespace pyx::generator {

struct EngineOptions {
  // The first edge comes this long after the start or a resume, so that it too is on time.
  int64_t startLeadNs = 2 * kNanosPerMilli;
  int64_t initialMarginNs = 200 * kNanosPerMicro;
  int64_t minMarginNs = 30 * kNanosPerMicro;
  // A wake-up later than this is the host stalling, not a latency worth spinning for.
  int64_t maxMarginNs = 1 * kNanosPerMilli;
  // How long the measured latency peak takes to fade (e-folding time).
  int64_t marginDecayNs = 4 * kNanosPerSecond;
  // A device line's warm-up ends this long before its edge's write.
  int64_t warmUpLeadNs = 30 * kNanosPerMicro;
  // The longest single sleep, so that keys are seen even in a half period of minutes.
  int64_t longestSleepNs = 10 * kNanosPerMilli;
  // 0: no end. Otherwise the run ends after this many pulses on the line, each followed by its
  // t2: the line goes to -12 V when the last t2 is over, at the time the next pulse would have
  // begun. A pulse a stall swallowed is made afterwards, so the count is exact.
  uint64_t periodLimit = 0;
  // 0: no end. Otherwise the run ends this long after Run began, the line at -12 V. Every
  // pulse before the end is whole: one that would not be over by then is not begun.
  int64_t runLimitNs = 0;
  // The output the wave is on; the other is held on, or for a pair is the wave's inverse.
  WaveLine line = WaveLine::Rts;
};

// What became of the write that puts the line at -12 V at the end.
enum class FinalWrite : uint8_t {
  Pending,  // the run is still on
  Done,     // the line is at -12 V
  Failed,   // the line refused it (after a failure of its own, it is tried once all the same)
  Skipped,  // the line's driver still held the timing thread when the stop gave up waiting
};

struct EngineStatus {
  bool paused = false;
  bool reversed = false;
  bool realTime = false;  // the timing thread runs under real-time scheduling
  bool realTimeAllowed = false;  // the system lets it (root, CAP_SYS_NICE or RLIMIT_RTPRIO)
  bool memoryLocked = false;     // the run's memory is locked
  uint64_t memoryLockLimitBytes = MemoryLock::kNoLimit;
  int usableCpus = 0;            // 0: not known yet
  bool spinCapped = false;       // one CPU: the engine spins at most half of the time
  bool spinning = false;  // the half periods are too short to sleep in
  bool finished = false;  // Run has returned
  uint64_t t1Us = 0;
  uint64_t t2Us = 0;
  uint64_t edges = 0;   // edges written
  uint64_t pulses = 0;  // pulses on the line: writes that took it from the t2 level to t1's
  // Edges given up because the host stalled for longer than a half period, or because the
  // engine rested to share its one CPU.
  uint64_t missed = 0;
  int64_t marginNs = 0;
  int64_t medianWriteNs = 0;  // of the line's recent writes
  // The line's writes take longer than the shorter half period: every write then changes the
  // level, and the wave is as fast as the line allows, not as the schedule asks.
  bool lineCannotFollow = false;
  bool lineCouldNotFollow = false;  // at some time in the run
  // On the engine's clock: when the first edge's write returned, and when the run ended (the
  // final write returned or failed); -1 until then.
  int64_t firstEdgeNs = -1;
  int64_t endNs = -1;
  FinalWrite finalWrite = FinalWrite::Pending;
  WaveLine line = WaveLine::Rts;  // as the options chose it
};

class PulseEngine {
 public:
  PulseEngine(ModemLine& line, EdgeClock& clock, EdgeRing& ring, TimingHost& host,
              uint64_t t1Us, uint64_t t2Us, const EngineOptions& options = {});

  // Commands, from any thread; the timing thread takes them up before its next edge.
  // Pause holds the line's level; resuming starts a fresh schedule with the other level.
  void TogglePause();
  // From the next edge the t1 level is -12 V and the t2 level +12 V, or back again.
  void Reverse();
  // From the next half period of that level.
  void LengthenT1(uint64_t micros = 1);
  void LengthenT2(uint64_t micros = 1);
  void Stop();

  // The timing thread's body: the run's memory locked where allowed, then the wave until
  // Stop, then the wave's output at -12 V (the other as the chosen line has it). A line that
  // fails ends it early, and failure() says why; the final write is still tried once.
  void Run();

  EngineStatus status() const;
  // Empty unless the line failed; read it once status().finished.
  const std::string& failure() const { return failure_; }

 private:
  void ApplyCommands();
  void StartSchedule(int64_t t0Ns);
  // False when it only slept and the commands must be looked at again before the edge.
  bool WaitForEdge();
  // False, with nothing written, when the edge is the one that ends the periods asked for, or
  // comes after the run limit.
  bool WriteEdge();
  bool PastRunLimit();
  // False when the next edge begins a +12 V level that would not be over by the run limit.
  bool EdgeFitsRunLimit() const;
  void SkipMissedEdges(int64_t nowNs);
  bool LineCannotFollow() const;
  // afterFailure: the line has failed already; its own failure is the one to report.
  void Finish(bool afterFailure);
  void TakeUpRights();
  // One warm-up before the schedule starts, so that the first edge's is timed as well.
  void MeasureWarmUp();
  void ChooseScheduling(bool force);
  // Every sleep of the engine goes through here, so that its time awake is known.
  void SleepUntil(int64_t untilNs);
  // True when it rested, because it has spun its share of its one CPU for now.
  bool RestForSharedCpu();
  // Lets the measured latency peak fade, takes in a new sample (negative: none), and sets the
  // margin from the peak.
  void AdaptMargin(int64_t nowNs, int64_t latencySampleNs);
  int64_t HalfPeriodNs(bool t1Phase) const;
  void Publish();

  ModemLine& line_;
  EdgeClock& clock_;
  EdgeRing& ring_;
  TimingHost& host_;
  const EngineOptions options_;

  // Commands: counters the engine compares with what it has already taken up.
  std::atomic<uint32_t> pauseRequests_{0};
  std::atomic<uint32_t> reverseRequests_{0};
  std::atomic<uint64_t> t1Added_{0};
  std::atomic<uint64_t> t2Added_{0};
  std::atomic<bool> stopRequested_{false};

  // The timing thread's own state.
  uint32_t pauseSeen_ = 0;
  uint32_t reverseSeen_ = 0;
  uint64_t t1AddedSeen_ = 0;
  uint64_t t2AddedSeen_ = 0;
  uint64_t t1Us_;
  uint64_t t2Us_;
  bool paused_ = false;
  bool reversed_ = false;
  bool realTimeWanted_ = false;
  bool realTime_ = false;
  bool realTimeAllowed_ = false;
  MemoryLock memoryLock_;
  int usableCpus_ = 0;
  bool spinCapped_ = false;
  int64_t shareWindowStartNs_ = 0;  // the window the spin share is counted over
  int64_t awakeInWindowNs_ = 0;     // awake in it before the latest sleep
  int64_t awakeSinceNs_ = 0;        // the end of the latest sleep
  bool t1Phase_ = true;      // the half period that the next edge starts is a t1 one
  int64_t nextEdgeNs_ = 0;   // when the next edge is due
  int64_t currentHalfNs_ = 0;  // the half period that the next edge ends
  bool sleptForEdge_ = false;  // the sleep before the next edge is over; the rest is spun
  uint64_t nextIndex_ = 0;   // its number in the run, missed edges included
  uint64_t edges_ = 0;
  uint64_t pulses_ = 0;
  uint64_t lastPulseIndex_ = 0;  // the edge that began the latest pulse
  bool lastWroteT1_ = false;     // the line is at the t1 level
  bool lineCouldNotFollow_ = false;
  int64_t firstEdgeNs_ = -1;
  int64_t endNs_ = -1;
  FinalWrite finalWrite_ = FinalWrite::Pending;
  int64_t runEndNs_ = 0;  // 0: none
  uint64_t missed_ = 0;
  uint64_t missedPending_ = 0;
  double latencyPeakNs_ = 0;
  int64_t marginNs_ = 0;
  int64_t lastDecayNs_ = 0;
  RecentMedian writeTimes_;   // each write starts early by their median
  RecentMedian warmUpTimes_;  // and each warm-up by the longest of theirs before the write
  std::string failure_;

  // What status() shows.
  std::atomic<bool> shownPaused_{false};
  std::atomic<bool> shownReversed_{false};
  std::atomic<bool> shownRealTime_{false};
  std::atomic<bool> shownSpinning_{false};
  std::atomic<bool> shownRealTimeAllowed_{false};
  std::atomic<bool> shownMemoryLocked_{false};
  std::atomic<uint64_t> shownMemoryLockLimitBytes_{MemoryLock::kNoLimit};
  std::atomic<int> shownUsableCpus_{0};
  std::atomic<bool> shownSpinCapped_{false};
  std::atomic<bool> finished_{false};
  std::atomic<uint64_t> shownT1Us_;
  std::atomic<uint64_t> shownT2Us_;
  std::atomic<uint64_t> shownEdges_{0};
  std::atomic<uint64_t> shownPulses_{0};
  std::atomic<uint64_t> shownMissed_{0};
  std::atomic<int64_t> shownMarginNs_{0};
  std::atomic<int64_t> shownMedianWriteNs_{0};
  std::atomic<bool> shownLineCannotFollow_{false};
  std::atomic<bool> shownLineCouldNotFollow_{false};
  std::atomic<int64_t> shownFirstEdgeNs_{-1};
  std::atomic<int64_t> shownEndNs_{-1};
  std::atomic<FinalWrite> shownFinalWrite_{FinalWrite::Pending};
};

}  // namespace pyx::generator
