#pragma once
// A pseudo-terminal that a test makes to stand for a serial device (never a real port), and
// what a refused open could leave changed on it: its settings and its exclusive mode.

#include <gtest/gtest.h>
#include <termios.h>

#include <string>

namespace pyx::test {

class LinePty {
 public:
  LinePty();   // a failure is added to the test when none can be made
  ~LinePty();  // hangs up
  LinePty(const LinePty&) = delete;
  LinePty& operator=(const LinePty&) = delete;
  const std::string& path() const { return path_; }
  void HangUp();

 private:
  int master_ = -1;
  std::string path_;
};

struct TtyState {
  termios attributes{};
  int exclusive = -1;
};

// Read through a descriptor open on the terminal device (opening it anew could be refused).
TtyState StateOf(int fd);
// Success when nothing differs; else the names of what changed.
::testing::AssertionResult SameState(const TtyState& after, const TtyState& before);

}  // namespace pyx::test
