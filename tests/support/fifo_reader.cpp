/*
 * Makes a named pipe and reads it without ever blocking, so that a test decides when the reader
 * takes data. Both waiting calls poll ReadSome, which collects the bytes in text_, until their
 * goal or the deadline is reached.
 */
#include "support/fifo_reader.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace pyx::test {

FifoReader::FifoReader(std::string path) : path_(std::move(path)) {
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + path_);
  // Non-blocking, so that the open does not wait for a writer.
  fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open " + path_);
}

FifoReader::~FifoReader() { Close(); }

void FifoReader::Close() {
  if (fd_ >= 0) close(fd_);
  // Marks the pipe as closed, so a second Close does nothing and the waiting loops end.
  fd_ = -1;
}

size_t FifoReader::unread() const {
  int bytes = 0;
  return fd_ >= 0 && ioctl(fd_, FIONREAD, &bytes) == 0 ? static_cast<size_t>(bytes) : 0;
}

long FifoReader::ReadSome() {
  char buffer[65536];
  const ssize_t count = read(fd_, buffer, sizeof buffer);
  if (count > 0) {
    writerSeen_ = true;
    text_.append(buffer, static_cast<size_t>(count));
    return count;
  }
  // Before any writer has come, a pipe with no writer reads as its end too.
  if (count == 0 && writerSeen_) return 0;
  // Covers an empty pipe and a failed read alike; the callers pause and try again until the
  // deadline.
  return -1;
}

bool FifoReader::ReadAtLeast(size_t bytes, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (fd_ >= 0 && text_.size() < bytes && std::chrono::steady_clock::now() < end) {
    // The read returns at once when nothing is there, so without the pause this loop would spin.
    if (ReadSome() <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The size decides, not the clock: bytes that came with the last read still count.
  return text_.size() >= bytes;
}

bool FifoReader::ReadToEnd(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (fd_ >= 0 && std::chrono::steady_clock::now() < end) {
    const long count = ReadSome();
    if (count == 0) return true;
    if (count < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace pyx::test
