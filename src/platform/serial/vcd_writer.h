#pragma once
// The trace of every line a run drives, as a value change dump (IEEE 1364): a scope per COM
// slot (com1 ... com4) with the wires dtr and rts, in microseconds from the run's first change.
//
// The file is valid after every Drain: a regular file ends in a provisional final timestamp
// that the next Drain writes over, and each slot is declared, when it is first driven, in
// room the header keeps for it. So a run that ends without Finish still leaves a valid file,
// short of the changes not yet drained.

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/change_log.h"
#include "platform/services/clock.h"

namespace pyx {

class VcdWriter {
 public:
  // Creates the file, or empties it, at once. boundSlots are declared in the header from the
  // start when the file is not a regular one (a pipe cannot be written over). Raises the
  // file's ErrorCode when it cannot be created.
  // logCapacity: how many changes each line's log holds between two drains.
  VcdWriter(const std::string& path, Clock& clock, std::array<bool, 4> boundSlots,
            size_t logCapacity = size_t{1} << 16);
  ~VcdWriter();  // Finish
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // The log a line of slot 0..3 pushes its changes into; made on the first call.
  ChangeLog& LogFor(size_t slot);

  // Writes the changes pushed since the last call. Never on the thread that sets the lines.
  // Returns 0, or the errno of a failed write the first time one fails; the trace stops then.
  int Drain();
  // Drains, writes the final timestamp (the end of the run: endNs on the clock the changes
  // are stamped with, by default now, never before the last change) and closes the file. Once
  // only; later calls do nothing. The lines must be set no more by then.
  void Finish(std::optional<int64_t> endNs = std::nullopt);

  // Changes that a full log had to drop so far. The trace still ends on each line's last
  // level: after a loss, every drain writes the line's latest change too. Never waits for a
  // drain that is writing.
  uint64_t changesLost() const { return lost_.load(std::memory_order_relaxed); }

  // The file, as it was given, for the messages about it.
  const std::string& path() const { return path_; }

 private:
  // finishing: the lines are set no more, so the logs hold everything that will ever come.
  int DrainLocked(bool finishing);
  int Declare(size_t slot);
  // wasStarted and wasLastUs: the file's state before text, to go back to on a failure.
  int WriteBody(const std::string& text, bool wasStarted, int64_t wasLastUs);
  int WriteAt(const std::string& text, int64_t offset);

  Clock& clock_;
  const std::string path_;
  const size_t logCapacity_;
  std::mutex mutex_;
  int fd_ = -1;
  bool regularFile_ = false;
  bool finished_ = false;
  int failure_ = 0;
  std::array<std::unique_ptr<ChangeLog>, 4> logs_;
  std::array<bool, 4> declared_{};
  size_t declaredCount_ = 0;
  int64_t reservedOffset_ = 0;  // where the header keeps room for the declarations
  int64_t bodyEnd_ = 0;         // where the provisional final timestamp begins
  bool started_ = false;        // a change has been written
  int64_t zeroNs_ = 0;          // the time of the run's first change: #0
  int64_t lastUs_ = 0;          // the last timestamp written
  std::array<std::array<char, 2>, 4> shown_{};  // each wire's value as last written; 0: none
  std::atomic<uint64_t> lost_{0};
  std::array<bool, 4> lostSome_{};  // a slot's log has dropped changes
  // Per slot, the time of the newest change taken for the trace, from the log or out of turn
  // as the latest after a loss.
  std::array<int64_t, 4> coveredNs_{INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
  std::array<bool, 4> awaitingCopy_{};  // and its copy in the ring has not been seen yet
  struct Pending {
    size_t slot;
    LineChange change;
  };
  std::vector<Pending> pending_;
};

}  // namespace pyx
