#pragma once
// A named pipe and its reader, which the test drives: open before the program starts, it reads
// as much as the test asks, then stalls (keeps the pipe open, reads nothing more) or goes away.

#include <chrono>
#include <string>

namespace pyx::test {

class FifoReader {
 public:
  // Makes the pipe at path and opens its read end (a writer may come later).
  explicit FifoReader(std::string path);
  ~FifoReader();  // Close
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  const std::string& path() const { return path_; }
  // Reads until at least bytes have come in all, or the deadline; true if they have.
  bool ReadAtLeast(size_t bytes, std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Reads until the writer has closed its end, or the deadline; true if it has.
  bool ReadToEnd(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Everything read so far.
  const std::string& text() const { return text_; }
  // The bytes written to the pipe and not read yet.
  size_t unread() const;
  // The reader goes away; a writer's next write finds nobody.
  void Close();

 private:
  // One read of what is there: the bytes, 0 at the writer's end, -1 for nothing yet.
  long ReadSome();

  std::string path_;
  int fd_ = -1;
  bool writerSeen_ = false;
  std::string text_;
};

}  // namespace pyx::test
