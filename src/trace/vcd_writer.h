#pragma once
// The trace of every line a run drives, as a value change dump (IEEE 1364): a scope per COM
// slot (com1 ... com4) with the wires dtr and rts, in microseconds from the run's first change;
// for a slot whose inputs the run watches, the wires cts, dsr, dcd and ri as well, written as
// the watch reports them. While any inputs are watched, the changes are written kInputSettleNs
// after they were made, so that an input's change, which its watch reports after it happened,
// still goes in before the output changes that came later.
//
// The file is valid after every Drain: a regular file ends in a provisional final timestamp
// that the next Drain writes over, and each slot is declared, when it is first driven, in
// room the header keeps for it. So a run that ends without Finish still leaves a valid file,
// short of the changes not yet drained.
//
// A trace that cannot be written any more (a full disk, a pipe whose reader went away, a file
// removed while it was written) stops; every change after that counts as lost. Into a pipe
// whose reader takes nothing, a write waits for it as long as the run goes on, and from the
// run's end (RunEnding, Finish) kEndingWaitNs more at most.

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "trace/change_log.h"
#include "platform/services/clock.h"

namespace pyx {

// How long the end of a run waits, all together, for a trace's reader that takes nothing.
inline constexpr int64_t kEndingWaitNs = 2 * kNanosPerSecond;
// How long the changes wait before they are written while inputs are watched: far longer than
// a watch takes to report a change (a simulated line's looks at its outputs are 1 ms apart).
inline constexpr int64_t kInputSettleNs = 50 * kNanosPerMilli;
// How many changes each line's log holds between two drains, by default.
inline constexpr size_t kDefaultLogCapacity = size_t{1} << 16;

// A failure Drain returned, in words for the messages: "its reader went away", ...
std::string TraceFailureText(int failure);

class VcdWriter {
 public:
  // Creates the file, or empties it, at once. boundSlots are declared in the header from the
  // start when the file is not a regular one (a pipe cannot be written over). Raises the
  // file's ErrorCode when it cannot be created, and when it is a pipe that nobody reads.
  // logCapacity: how many changes each line's log holds between two drains. watchedSlots:
  // the slots whose inputs are declared too; with none, the file is as it always was.
  VcdWriter(const std::string& path, Clock& clock, std::array<bool, 4> boundSlots,
            size_t logCapacity = kDefaultLogCapacity, std::array<bool, 4> watchedSlots = {});
  ~VcdWriter();  // Finish
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // The log a line of slot 0..3 pushes its changes into; made on the first call.
  ChangeLog& LogFor(size_t slot);
  // The log a watch on the inputs of slot 0..3 pushes their levels into; made on the first
  // call; for a slot given as watched only. A full log drops the levels and counts them lost.
  InputLog& InputLogFor(size_t slot);

  // Writes the changes pushed since the last call. Never on the thread that sets the lines.
  // Returns 0, or the errno of a failed write the first time one fails (ETIMEDOUT: the reader
  // took nothing until the limit RunEnding set; ENOENT: the file has no name left); the trace
  // stops then.
  int Drain();
  // The run is ending: from now on the writes wait for a reader that takes nothing at most
  // kEndingWaitNs from now, all together; one that waits already gives up then too. From any
  // thread.
  void RunEnding();
  // Drains, writes the final timestamp (the end of the run: endNs on the clock the changes
  // are stamped with, by default now, never before the last change) and closes the file,
  // waiting no longer than RunEnding allows. Once only; later calls do nothing. The lines must
  // be set no more by then.
  void Finish(std::optional<int64_t> endNs = std::nullopt);

  // Changes not in the trace so far: those a full log had to drop, and every one after the
  // trace stopped. A trace that only dropped still ends on each line's last level: after a
  // loss, every drain writes the line's latest change too. Counted as they happen, never
  // waiting for a drain that is writing (or waiting for its reader).
  uint64_t changesLost() const;

  // The file, as it was given, for the messages about it.
  const std::string& path() const { return path_; }

 private:
  // finishing: the lines are set no more, so the logs hold everything that will ever come.
  int DrainLocked(bool finishing);
  int Declare(size_t slot);
  std::string Declaration(size_t slot) const;
  // wasStarted and wasLastUs: the file's state before text, to go back to on a failure.
  int WriteBody(const std::string& text, bool wasStarted, int64_t wasLastUs);
  int WriteAt(const std::string& text, int64_t offset);
  // At offset in a regular file, at the end of anything else; 0 or the errno.
  int WriteAll(const char* data, size_t size, int64_t offset);
  // False when the wait's limit came first.
  bool WaitUntilWritable();
  // The trace stops with this failure; the batch under way counts as lost. Returns it.
  int Stop(int failure);
  // A regular file that no longer has a name: it, or its folder, was removed.
  bool Removed() const;

  static constexpr int64_t kNoWaitLimit = INT64_MAX;

  Clock& clock_;
  const std::string path_;
  const size_t logCapacity_;
  std::mutex mutex_;
  int fd_ = -1;
  bool regularFile_ = false;
  bool finished_ = false;
  int failure_ = 0;
  std::array<std::unique_ptr<ChangeLog>, 4> logs_;
  const std::array<bool, 4> watched_;
  const bool anyWatched_;
  const int64_t declarationRoom_;
  std::array<std::unique_ptr<InputLog>, 4> inputLogs_;
  std::array<bool, 4> declared_{};
  size_t declaredCount_ = 0;
  int64_t reservedOffset_ = 0;  // where the header keeps room for the declarations
  int64_t bodyEnd_ = 0;         // where the provisional final timestamp begins
  bool started_ = false;        // a change has been written
  int64_t zeroNs_ = 0;          // the time of the run's first change: #0
  int64_t lastUs_ = 0;          // the last timestamp written
  std::array<std::array<char, 2>, 4> shown_{};  // each wire's value as last written; 0: none
  std::array<std::array<char, 4>, 4> shownInputs_{};  // the same for cts, dsr, dcd and ri
  std::atomic<int64_t> waitLimitNs_{kNoWaitLimit};
  // What changesLost adds up: each log's own count of drops, read through logView_ without
  // the lock; the drops that were written after all as a line's latest change; and the
  // changes the trace cannot show (those after it stopped, and those left out behind a latest
  // written out of turn).
  std::array<std::atomic<ChangeLog*>, 4> logView_{};
  std::array<std::atomic<InputLog*>, 4> inputLogView_{};
  std::atomic<uint64_t> restored_{0};
  std::atomic<uint64_t> unwritten_{0};
  std::array<uint64_t, 4> droppedSeen_{};  // each log's drops as the last drain saw them
  std::array<bool, 4> lostSome_{};  // a slot's log has dropped changes
  // Per slot, the time of the newest change taken for the trace, from the log or out of turn
  // as the latest after a loss.
  std::array<int64_t, 4> coveredNs_{INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
  // Per slot, the times of the latest changes written out of turn whose copies in the ring
  // have not been seen yet: another drain may write a newer latest before a copy comes.
  std::array<std::deque<int64_t>, 4> awaitedCopies_;
  struct Pending {
    size_t slot;
    int64_t timeNs;
    bool input;          // levels of the inputs, not a change of the outputs
    LineChange change;   // the outputs'
    InputLevels levels;  // the inputs'
  };
  std::vector<Pending> pending_;
  std::vector<Pending> held_;  // taken, to be written once they are kInputSettleNs old
};

}  // namespace pyx
