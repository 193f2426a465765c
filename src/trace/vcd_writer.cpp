#include "trace/vcd_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/posix/held_write_signals.h"
#include "platform/posix/system_errors.h"
#include "platform/services/error_code.h"
#include "platform/services/escaped_text.h"

namespace pyx {
namespace {

// Room for one slot's declaration in the header: blanks until it is written, then the
// declaration padded with blanks, which a VCD reader skips like any white space. The wider
// room is for a slot's inputs besides, in a trace where any are watched.
constexpr int64_t kDeclarationRoom = 96;
constexpr int64_t kWideDeclarationRoom = 224;

// The inputs' wires: identifier letter and name, in ModemInput's order.
constexpr char kInputIds[4] = {'c', 's', 'k', 'i'};

std::string Room(const std::string& declaration, int64_t room) {
  std::string text = declaration;
  text.resize(static_cast<size_t>(room) - 1, ' ');
  text += '\n';
  return text;
}

void AppendTimestamp(std::string& text, int64_t us) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, us).ptr;
  text += '#';
  text.append(digits, end);
  text += '\n';
}

std::string Timestamp(int64_t us) {
  std::string text;
  AppendTimestamp(text, us);
  return text;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return text;
}

// How long a wait for a reader that takes nothing is cut into, so that a limit set meanwhile
// (RunEnding, from another thread) is seen.
constexpr int kWaitSliceMs = 50;

bool IsFifo(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

std::string OpenFailureText(const std::string& path, int failure) {
  if (failure == ENXIO && IsFifo(path))
    return "trace " + Escaped(path) + ": nobody reads this pipe; start its reader first";
  return "trace " + Escaped(path) + ": " + std::strerror(failure);
}

}  // namespace

std::string VcdWriter::Declaration(size_t slot) const {
  const std::string n = std::to_string(slot + 1);
  std::string text = "$scope module com" + n + " $end\n" +
                     "$var wire 1 d" + n + " dtr $end\n" +
                     "$var wire 1 r" + n + " rts $end\n";
  if (watched_[slot]) {
    for (size_t input = 0; input < 4; ++input)
      text += std::string("$var wire 1 ") + kInputIds[input] + n + " " + kModemInputNames[input] +
              " $end\n";
  }
  return text + "$upscope $end";
}

VcdWriter::VcdWriter(const std::string& path, Clock& clock, std::array<bool, 4> boundSlots,
                     size_t logCapacity, std::array<bool, 4> watchedSlots)
    : clock_(clock),
      path_(path),
      logCapacity_(logCapacity),
      watched_(watchedSlots),
      anyWatched_(std::find(watchedSlots.begin(), watchedSlots.end(), true) != watchedSlots.end()),
      declarationRoom_(anyWatched_ ? kWideDeclarationRoom : kDeclarationRoom) {
  // Not blocking: a pipe nobody reads is refused at once (ENXIO) rather than waited for, with
  // the signals that would stop the wait held off; and a reader that stalls later holds up
  // only as long as the writes are willing to wait.
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) {
    const int saved = errno;
    throw ErrorCode(FileErrorCode(saved), OpenFailureText(path, saved));
  }
  struct stat info {};
  regularFile_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);

  const std::string what = anyWatched_ ? "DTR and RTS of each COM slot driven in this run, and "
                                         "the inputs (CTS, DSR, DCD, RI) of those watched"
                                       : "DTR and RTS of each COM slot driven in this run";
  std::string header = "$date " + Today() + " $end\n" + "$comment " + what +
                       ": 1 asserted (+12 V), 0 negated (-12 V) $end\n" +
                       "$timescale 1 us $end\n";
  reservedOffset_ = static_cast<int64_t>(header.size());
  for (size_t slot = 0; slot < 4; ++slot) {
    if (regularFile_) {
      header += Room("", declarationRoom_);
    } else if (boundSlots[slot]) {
      header += Declaration(slot) + "\n";
      declared_[slot] = true;
    }
  }
  header += "$enddefinitions $end\n";
  bodyEnd_ = static_cast<int64_t>(header.size());
  // A reader that takes not even the header is one that stalled already.
  waitLimitNs_.store(clock_.NowNs() + kEndingWaitNs);
  const int failure = WriteAll(header.data(), header.size(), 0);
  waitLimitNs_.store(kNoWaitLimit);
  if (failure) {
    close(fd_);
    fd_ = -1;
    throw ErrorCode(FileErrorCode(failure),
                    "trace " + Escaped(path) + ": " + TraceFailureText(failure));
  }
}

VcdWriter::~VcdWriter() { Finish(); }

ChangeLog& VcdWriter::LogFor(size_t slot) {
  std::lock_guard lock(mutex_);
  if (!logs_[slot]) {
    logs_[slot] = std::make_unique<ChangeLog>(logCapacity_);
    logView_[slot].store(logs_[slot].get(), std::memory_order_release);
  }
  return *logs_[slot];
}

InputLog& VcdWriter::InputLogFor(size_t slot) {
  std::lock_guard lock(mutex_);
  if (!inputLogs_[slot]) {
    inputLogs_[slot] = std::make_unique<InputLog>(logCapacity_);
    inputLogView_[slot].store(inputLogs_[slot].get(), std::memory_order_release);
  }
  return *inputLogs_[slot];
}

uint64_t VcdWriter::changesLost() const {
  // The restored first: each of them is a drop that the counts read next already hold.
  const uint64_t restored = restored_.load(std::memory_order_acquire);
  uint64_t lost = unwritten_.load(std::memory_order_relaxed);
  for (const std::atomic<ChangeLog*>& view : logView_)
    if (const ChangeLog* log = view.load(std::memory_order_acquire)) lost += log->dropped();
  for (const std::atomic<InputLog*>& view : inputLogView_)
    if (const InputLog* log = view.load(std::memory_order_acquire)) lost += log->dropped();
  return lost - restored;
}

void VcdWriter::RunEnding() {
  const int64_t limit = clock_.NowNs() + kEndingWaitNs;
  int64_t current = waitLimitNs_.load();
  while (limit < current && !waitLimitNs_.compare_exchange_weak(current, limit)) {
  }
}

int VcdWriter::Drain() {
  std::lock_guard lock(mutex_);
  return DrainLocked(false);
}

int VcdWriter::DrainLocked(bool finishing) {
  pending_.clear();
  pending_.swap(held_);
  for (size_t slot = 0; slot < 4; ++slot) {
    if (inputLogs_[slot]) {
      inputLogs_[slot]->Drain([&](const InputRecord& record) {
        pending_.push_back({slot, record.timeNs, true, {}, record.levels});
      });
    }
    if (!logs_[slot]) continue;
    uint64_t restoredDropped = 0;  // changes written as the latest that the ring had dropped
    uint64_t leftOut = 0;          // changes the ring took that the trace can show no more
    std::deque<int64_t>& awaited = awaitedCopies_[slot];
    logs_[slot]->Drain([&](const LineChange& change) {
      // A later change came first: the ring had dropped the one written as the latest.
      while (!awaited.empty() && awaited.front() < change.timeNs) {
        ++restoredDropped;
        awaited.pop_front();
      }
      if (!awaited.empty() && awaited.front() == change.timeNs) {
        awaited.pop_front();  // the ring had it after all
        return;
      }
      if (lostSome_[slot] && change.timeNs <= coveredNs_[slot]) {
        // Pushed between an earlier drain's visit and its reading of the latest: older than
        // what the trace shows, so lost as a dropped change is.
        ++leftOut;
        return;
      }
      pending_.push_back({slot, change.timeNs, false, change, {}});
      coveredNs_[slot] = change.timeNs;
    });
    // Nothing more comes once the run is over: a latest not found in the ring was dropped.
    if (finishing) {
      restoredDropped += awaited.size();
      awaited.clear();
    }
    // Read after the visits, so it holds every drop they imply.
    if (const uint64_t dropped = logs_[slot]->dropped(); dropped != droppedSeen_[slot]) {
      lostSome_[slot] = true;
      droppedSeen_[slot] = dropped;
    }
    // Changes the ring took that the trace can show no more are lost as the trace's own.
    if (leftOut) unwritten_.fetch_add(leftOut, std::memory_order_relaxed);
    if (restoredDropped) restored_.fetch_add(restoredDropped, std::memory_order_release);
    // The ring dropped the newest changes: the latest one, newer than those drained, puts the
    // trace back on the line's level; the ring's copy of it, if any, is left out later. It is
    // counted as lost only until it proves to have been dropped, since then it is written.
    // A trace that has stopped is put back on nothing.
    if (lostSome_[slot] && !finishing && !failure_) {
      if (std::optional<LineChange> latest = logs_[slot]->Latest();
          latest && latest->timeNs > coveredNs_[slot]) {
        pending_.push_back({slot, latest->timeNs, false, *latest, {}});
        coveredNs_[slot] = latest->timeNs;
        awaited.push_back(latest->timeNs);
      }
    }
  }
  if (finished_ || pending_.empty()) return 0;
  if (failure_) {
    // The trace has stopped: what comes now is lost, and counted so.
    unwritten_.fetch_add(pending_.size(), std::memory_order_relaxed);
    return 0;
  }
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Pending& a, const Pending& b) { return a.timeNs < b.timeNs; });
  if (anyWatched_ && !finishing) {
    // The newest wait for the inputs' changes that their watch has yet to report.
    const int64_t settledNs = clock_.NowNs() - kInputSettleNs;
    const auto unsettled =
        std::upper_bound(pending_.begin(), pending_.end(), settledNs,
                         [](int64_t ns, const Pending& item) { return ns < item.timeNs; });
    held_.assign(unsettled, pending_.end());
    pending_.erase(unsettled, pending_.end());
    if (pending_.empty()) return 0;
  }

  const bool wasStarted = started_;
  const int64_t wasLastUs = lastUs_;
  std::string text;
  for (const Pending& item : pending_) {
    if (!declared_[item.slot]) {
      if (int failure = Declare(item.slot)) return Stop(failure);
      if (!declared_[item.slot]) continue;
    }
    if (!started_) zeroNs_ = item.timeNs;
    // Lines set from different threads can be drained a little out of order; time in a
    // value change dump only goes forward.
    const int64_t us = std::max((item.timeNs - zeroNs_) / kNanosPerMicro, lastUs_);
    const char n = static_cast<char>('1' + item.slot);
    if (item.input) {
      std::array<char, 4>& shown = shownInputs_[item.slot];
      std::string values;
      for (size_t input = 0; input < 4; ++input) {
        const char value = item.levels.high[input] ? '1' : '0';
        if (shown[input] == value) continue;
        values += {value, kInputIds[input], n, '\n'};
        shown[input] = value;
      }
      if (values.empty()) continue;
      if (!started_ || us != lastUs_) AppendTimestamp(text, us);
      started_ = true;
      lastUs_ = us;
      text += values;
      continue;
    }
    const char dtr = item.change.dtr ? '1' : '0';
    const char rts = item.change.rts ? '1' : '0';
    std::array<char, 2>& shown = shown_[item.slot];
    if (shown[0] == dtr && shown[1] == rts) continue;
    if (!started_ || us != lastUs_) AppendTimestamp(text, us);
    started_ = true;
    lastUs_ = us;
    if (shown[0] != dtr) text += {dtr, 'd', n, '\n'};
    if (shown[1] != rts) text += {rts, 'r', n, '\n'};
    shown = {dtr, rts};
  }
  if (text.empty()) return 0;
  if (int failure = WriteBody(text, wasStarted, wasLastUs)) return Stop(failure);
  return 0;
}

int VcdWriter::Stop(int failure) {
  // The changes of the batch under way are not in the trace, or not in one anyone will read.
  unwritten_.fetch_add(pending_.size() + held_.size(), std::memory_order_relaxed);
  held_.clear();
  return failure_ = failure;
}

bool VcdWriter::Removed() const {
  struct stat info {};
  return regularFile_ && fstat(fd_, &info) == 0 && info.st_nlink == 0;
}

int VcdWriter::Declare(size_t slot) {
  // Only a regular file has room kept for the declarations; into a pipe go only the slots
  // declared at the start.
  if (!regularFile_ || declaredCount_ >= 4) return 0;
  const std::string room = Room(Declaration(slot), declarationRoom_);
  if (int failure = WriteAt(room, reservedOffset_ + declarationRoom_ *
                                                        static_cast<int64_t>(declaredCount_)))
    return failure;
  ++declaredCount_;
  declared_[slot] = true;
  return 0;
}

int VcdWriter::WriteBody(const std::string& text, bool wasStarted, int64_t wasLastUs) {
  if (!regularFile_) return WriteAll(text.data(), text.size(), 0);
  // The provisional final timestamp is never longer than what replaces it: the new text
  // holds a timestamp at least as large, and values besides.
  const std::string withEnd = text + Timestamp(lastUs_ + 1);
  if (int failure = WriteAt(withEnd, bodyEnd_)) {
    // Put back the end the file had, so that it stays valid with what it held.
    if (ftruncate(fd_, bodyEnd_) == 0 && wasStarted) WriteAt(Timestamp(wasLastUs + 1), bodyEnd_);
    return failure;
  }
  bodyEnd_ += static_cast<int64_t>(text.size());
  // Looked at after the write: what went into a file with no name left is lost too.
  if (Removed()) return ENOENT;
  return 0;
}

int VcdWriter::WriteAt(const std::string& text, int64_t offset) {
  return WriteAll(text.data(), text.size(), offset);
}

int VcdWriter::WriteAll(const char* data, size_t size, int64_t offset) {
  HeldWriteSignals held;
  while (size > 0) {
    const ssize_t done = regularFile_ ? pwrite(fd_, data, size, offset) : write(fd_, data, size);
    if (done >= 0) {
      data += done;
      size -= static_cast<size_t>(done);
      offset += done;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitUntilWritable()) return ETIMEDOUT;
      continue;
    }
    const int failure = errno;
    held.TakeRaised(failure);
    return failure;
  }
  return 0;
}

bool VcdWriter::WaitUntilWritable() {
  for (;;) {
    const int64_t limit = waitLimitNs_.load();
    int sliceMs = kWaitSliceMs;
    if (limit != kNoWaitLimit) {
      const int64_t leftNs = limit - clock_.NowNs();
      if (leftNs <= 0) return false;
      sliceMs = static_cast<int>(std::min<int64_t>(sliceMs, leftNs / kNanosPerMilli + 1));
    }
    pollfd ready{fd_, POLLOUT, 0};
    // POLLERR (the reader went away) counts too: the next write says so.
    if (poll(&ready, 1, sliceMs) > 0) return true;
  }
}

void VcdWriter::Finish(std::optional<int64_t> endNs) {
  RunEnding();
  std::lock_guard lock(mutex_);
  if (finished_ || fd_ < 0) return;
  // Twice: the first drain may still write a latest change out of turn, the second settles it.
  DrainLocked(false);
  DrainLocked(true);
  if (!failure_) {
    int64_t endUs = 0;
    if (started_)
      endUs = std::max(lastUs_ + 1, (endNs.value_or(clock_.NowNs()) - zeroNs_) / kNanosPerMicro);
    const std::string end = Timestamp(endUs);
    WriteAt(end, regularFile_ ? bodyEnd_ : 0);
  }
  close(fd_);
  fd_ = -1;
  finished_ = true;
}

std::string TraceFailureText(int failure) {
  switch (failure) {
    case EPIPE: return "its reader went away";
    case ENOENT: return "it was removed while it was written (the file or its folder)";
    case ETIMEDOUT:
      return "its reader took nothing for " + std::to_string(kEndingWaitNs / kNanosPerSecond) +
             " s";
    default: return std::strerror(failure);
  }
}

}  // namespace pyx
