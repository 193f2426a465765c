#include "platform/serial/vcd_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/posix/system_errors.h"
#include "platform/services/error_code.h"
#include "platform/services/escaped_text.h"

namespace pyx {
namespace {

// Room for one slot's declaration in the header: blanks until it is written, then the
// declaration padded with blanks, which a VCD reader skips like any white space.
constexpr int64_t kDeclarationRoom = 96;

std::string Declaration(size_t slot) {
  const std::string n = std::to_string(slot + 1);
  return "$scope module com" + n + " $end\n" +
         "$var wire 1 d" + n + " dtr $end\n" +
         "$var wire 1 r" + n + " rts $end\n" +
         "$upscope $end";
}

std::string Room(const std::string& declaration) {
  std::string room = declaration;
  room.resize(kDeclarationRoom - 1, ' ');
  room += '\n';
  return room;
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

int WriteAll(int fd, const char* data, size_t size, int64_t offset, bool positioned) {
  while (size > 0) {
    const ssize_t done = positioned ? pwrite(fd, data, size, offset) : write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += done;
    size -= static_cast<size_t>(done);
    offset += done;
  }
  return 0;
}

}  // namespace

VcdWriter::VcdWriter(const std::string& path, Clock& clock, std::array<bool, 4> boundSlots,
                     size_t logCapacity)
    : clock_(clock), path_(path), logCapacity_(logCapacity) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    const int saved = errno;
    throw ErrorCode(FileErrorCode(saved), "trace " + Escaped(path) + ": " + std::strerror(saved));
  }
  struct stat info {};
  regularFile_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);

  std::string header = "$date " + Today() + " $end\n" +
                       "$comment DTR and RTS of each COM slot driven in this run: "
                       "1 asserted (+12 V), 0 negated (-12 V) $end\n" +
                       "$timescale 1 us $end\n";
  reservedOffset_ = static_cast<int64_t>(header.size());
  for (size_t slot = 0; slot < 4; ++slot) {
    if (regularFile_) {
      header += Room("");
    } else if (boundSlots[slot]) {
      header += Declaration(slot) + "\n";
      declared_[slot] = true;
    }
  }
  header += "$enddefinitions $end\n";
  bodyEnd_ = static_cast<int64_t>(header.size());
  if (int failure = WriteAll(fd_, header.data(), header.size(), 0, regularFile_)) {
    close(fd_);
    fd_ = -1;
    throw ErrorCode(FileErrorCode(failure),
                    "trace " + Escaped(path) + ": " + std::strerror(failure));
  }
}

VcdWriter::~VcdWriter() { Finish(); }

ChangeLog& VcdWriter::LogFor(size_t slot) {
  std::lock_guard lock(mutex_);
  if (!logs_[slot]) logs_[slot] = std::make_unique<ChangeLog>(logCapacity_);
  return *logs_[slot];
}

int VcdWriter::Drain() {
  std::lock_guard lock(mutex_);
  return DrainLocked(false);
}

int VcdWriter::DrainLocked(bool finishing) {
  pending_.clear();
  for (size_t slot = 0; slot < 4; ++slot) {
    if (!logs_[slot]) continue;
    uint64_t restoredDropped = 0;  // changes written as the latest that the ring had dropped
    logs_[slot]->Drain([&](const LineChange& change) {
      if (lostSome_[slot] && change.timeNs <= coveredNs_[slot]) {
        // Older than what the trace shows: the latest of an earlier drain (the ring had it
        // after all), or changes pushed while that latest was read.
        if (change.timeNs == coveredNs_[slot]) awaitingCopy_[slot] = false;
        return;
      }
      // A later change came first: the ring had dropped the one written as the latest.
      if (awaitingCopy_[slot]) ++restoredDropped;
      awaitingCopy_[slot] = false;
      pending_.push_back({slot, change});
      coveredNs_[slot] = change.timeNs;
    });
    // Nothing more comes once the run is over: a latest not found in the ring was dropped.
    if (finishing && awaitingCopy_[slot]) {
      ++restoredDropped;
      awaitingCopy_[slot] = false;
    }
    // Read after the visits, so it holds every drop they imply.
    if (const uint64_t dropped = logs_[slot]->TakeDropped()) {
      lostSome_[slot] = true;
      lost_.fetch_add(dropped, std::memory_order_relaxed);
    }
    if (restoredDropped) lost_.fetch_sub(restoredDropped, std::memory_order_relaxed);
    // The ring dropped the newest changes: the latest one, newer than those drained, puts the
    // trace back on the line's level; the ring's copy of it, if any, is left out later. It is
    // counted as lost only until it proves to have been dropped, since then it is written.
    if (lostSome_[slot] && !finishing) {
      if (std::optional<LineChange> latest = logs_[slot]->Latest();
          latest && latest->timeNs > coveredNs_[slot]) {
        pending_.push_back({slot, *latest});
        coveredNs_[slot] = latest->timeNs;
        awaitingCopy_[slot] = true;
      }
    }
  }
  if (finished_ || failure_ || pending_.empty()) return 0;
  std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
    return a.change.timeNs < b.change.timeNs;
  });

  const bool wasStarted = started_;
  const int64_t wasLastUs = lastUs_;
  std::string text;
  for (const Pending& item : pending_) {
    if (!declared_[item.slot]) {
      if (int failure = Declare(item.slot)) return failure_ = failure;
      if (!declared_[item.slot]) continue;
    }
    if (!started_) zeroNs_ = item.change.timeNs;
    // Lines set from different threads can be drained a little out of order; time in a
    // value change dump only goes forward.
    const int64_t us = std::max((item.change.timeNs - zeroNs_) / kNanosPerMicro, lastUs_);
    const char n = static_cast<char>('1' + item.slot);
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
  if (int failure = WriteBody(text, wasStarted, wasLastUs)) return failure_ = failure;
  return 0;
}

int VcdWriter::Declare(size_t slot) {
  // Only a regular file has room kept for the declarations; into a pipe go only the slots
  // declared at the start.
  if (!regularFile_ || declaredCount_ >= 4) return 0;
  const std::string room = Room(Declaration(slot));
  if (int failure = WriteAt(room, reservedOffset_ + kDeclarationRoom *
                                                        static_cast<int64_t>(declaredCount_)))
    return failure;
  ++declaredCount_;
  declared_[slot] = true;
  return 0;
}

int VcdWriter::WriteBody(const std::string& text, bool wasStarted, int64_t wasLastUs) {
  if (!regularFile_) return WriteAll(fd_, text.data(), text.size(), 0, false);
  // The provisional final timestamp is never longer than what replaces it: the new text
  // holds a timestamp at least as large, and values besides.
  const std::string withEnd = text + Timestamp(lastUs_ + 1);
  if (int failure = WriteAt(withEnd, bodyEnd_)) {
    // Put back the end the file had, so that it stays valid with what it held.
    if (ftruncate(fd_, bodyEnd_) == 0 && wasStarted) WriteAt(Timestamp(wasLastUs + 1), bodyEnd_);
    return failure;
  }
  bodyEnd_ += static_cast<int64_t>(text.size());
  return 0;
}

int VcdWriter::WriteAt(const std::string& text, int64_t offset) {
  return WriteAll(fd_, text.data(), text.size(), offset, true);
}

void VcdWriter::Finish(std::optional<int64_t> endNs) {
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
    if (regularFile_) {
      WriteAt(end, bodyEnd_);
    } else {
      WriteAll(fd_, end.data(), end.size(), 0, false);
    }
  }
  close(fd_);
  fd_ = -1;
  finished_ = true;
}


}  // namespace pyx
