#pragma once
// A program run in a pseudo-terminal of its own, its screen read back through libvterm.
//
//   test::PtySession pyx(PYX_BINARY, {"--simulate"});
//   test::PtySession tocsa(TOCSA_BINARY, {}, test::PtyOptions().Env("X", "1").In(folder));
//   ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
//   pyx.SendKeys(" ");                          // keys as a terminal sends them
//   ASSERT_TRUE(pyx.WaitForText(4, 2, "Square Wave Generator"));
//   EXPECT_EQ(pyx.Cell(4, 2).foreground, colour::White);
//   pyx.SendKeys("\x1b" "e");                   // Alt+E
//   auto status = pyx.WaitForExit();
//   ASSERT_TRUE(status.has_value());
//   EXPECT_TRUE(status->Exited(0));
//
// Key bytes: Alt+letter "\x1b" "d"; Up/Down/Right/Left "\x1b[A" "\x1b[B" "\x1b[C" "\x1b[D";
// PgUp "\x1b[5~", PgDn "\x1b[6~", Home "\x1b[H", End "\x1b[F", Ins "\x1b[2~", Del "\x1b[3~",
// F1-F4 "\x1bOP".."\x1bOS", F5 "\x1b[15~", Enter "\r", Backspace "\x7f", Esc "\x1b" (the
// program tells a lone Esc from a sequence by the silence after it, so send Esc by itself).
//
// Every wait takes a deadline, never a sleep: it pumps the program's output into the screen
// until the condition holds, and on a timeout fails with a dump of the screen. The deadlines
// are generous limits against a hung program, not timing assertions. The child is killed when
// the session ends; it never leaves a core file.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/exit_status.h"
#include "support/ordinary_user.h"

namespace pyx::test {

// Long enough for the sanitizer build on a machine busy on every CPU.
inline constexpr std::chrono::milliseconds kPtyDeadline{30000};

struct PtyOptions {
  // Set in the child on top of the inherited environment; TERM=xterm-256color and LANG=C.UTF-8
  // are set first (LC_ALL and LC_CTYPE are removed) and may be overridden here.
  std::vector<std::pair<std::string, std::string>> env;
  std::string workingFolder;  // empty: the test's own
  int columns = 80;
  int rows = 25;
  std::optional<OrdinaryUser> ordinaryUser;  // none: as the test runs

  PtyOptions& Env(std::string name, std::string value) {
    env.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  PtyOptions& In(std::string folder) {
    workingFolder = std::move(folder);
    return *this;
  }
  PtyOptions& Size(int newColumns, int newRows) {
    columns = newColumns;
    rows = newRows;
    return *this;
  }
  // The program runs as the ordinary user (see ordinary_user.h), the terminal given to it.
  PtyOptions& AsOrdinaryUser(OrdinaryUser user = OrdinaryUser()) {
    ordinaryUser = user;
    return *this;
  }
};

// One screen cell as the terminal shows it. Colours are PC colour numbers (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 bright), mapped back from the
// terminal's palette index or RGB value; the terminal's default colours read as 7 on 0.
// Reverse video is already applied.
struct ScreenCell {
  std::string text;  // the UTF-8 character; " " for an empty cell
  int foreground = 7;
  int background = 0;
  bool blink = false;
  bool bold = false;
};

class PtySession {
 public:
  // Starts the binary (a path) with these arguments (after argv[0]) on the slave side of a new
  // pseudo-terminal; fails the test (ADD_FAILURE) when it cannot.
  explicit PtySession(const std::string& binary, std::vector<std::string> args = {},
                      PtyOptions options = PtyOptions());
  ~PtySession();  // kills and reaps the child if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Writes the bytes to the terminal's input, as typed. Keys sent after the program has ended
  // are dropped (the waits report the end).
  void SendKeys(std::string_view bytes);
  // Types the keys and waits until the program has read them all, for keys that show nothing
  // (one typed blind) before the next step (a resize) must find them read. The program is
  // stopped (SIGSTOP) while they are typed, so they are seen to arrive before they are seen
  // to go; it is continued (SIGCONT) before it reads them.
  ::testing::AssertionResult TypeAndWaitUntilRead(std::string_view bytes,
                                                  std::chrono::milliseconds deadline = kPtyDeadline);
  // Puts bytes on the screen as if some other program had written them to the terminal, to
  // spoil the screen and see the program draw it again.
  void WriteToScreen(std::string_view bytes);

  // Waits until the screen from (row, column), 1-based, reads this UTF-8 text.
  ::testing::AssertionResult WaitForText(int row, int column, std::string_view utf8,
                                         std::chrono::milliseconds deadline = kPtyDeadline);
  // Waits until the predicate on this session holds; the description names it in a failure.
  ::testing::AssertionResult WaitUntil(const std::function<bool(const PtySession&)>& predicate,
                                       std::string_view description,
                                       std::chrono::milliseconds deadline = kPtyDeadline);
  // Reads whatever output is there now, without waiting.
  void Pump();

  // The screen as shown now (rows and columns 1-based).
  ScreenCell Cell(int row, int column) const;
  std::string RowText(int row, int firstColumn = 1, int lastColumn = -1) const;  // -1: last
  std::string ScreenText() const;  // every row and a line end after each
  // The text and, below it, one line a row of "fg/bg" colour letters (hex digits) for a report.
  std::string Dump() const;
  bool AltScreenActive() const { return altScreen_; }
  // How often the alternate screen was left so far: a leave and a return within one read
  // still count.
  int AltScreenExits() const { return altScreenExits_; }
  bool CursorVisible() const { return cursorVisible_; }
  std::pair<int, int> CursorPosition() const;  // row, column; 1-based
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  pid_t pid() const { return pid_; }

  // Changes the terminal's size; the kernel sends the child SIGWINCH.
  void Resize(int columns, int rows);
  void SendSignal(int sig);
  // Stops the terminal's output as XOFF would on a terminal with flow control (tcflow on the
  // slave side): every write of the program waits from now on, until ResumeOutput.
  void StopOutput();
  void ResumeOutput();
  // The tty modes the program's side of the terminal has now (or had when it ended).
  termios Modes() const;
  // Waits for the child to end (pumping its output meanwhile); nullopt when it still runs at
  // the deadline. After the end the screen holds everything the child wrote.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds deadline = kPtyDeadline);
  bool Running() const { return pid_ > 0 && !exitStatus_; }

 private:
  struct VtermParts;
  bool PumpFor(std::chrono::milliseconds timeout);
  void ReapIfEnded();
  void FeedTerminal(std::string_view bytes);

  std::unique_ptr<VtermParts> vt_;
  int masterFd_ = -1;
  int stoppingFd_ = -1;  // the slave side, opened by StopOutput
  pid_t pid_ = -1;
  int columns_ = 80;
  int rows_ = 25;
  bool altScreen_ = false;
  int altScreenExits_ = 0;
  bool cursorVisible_ = true;
  bool outputEnded_ = false;
  std::optional<ExitStatus> exitStatus_;
  std::string carry_;  // the start of an escape sequence cut off at the end of a read
  std::string lastGlyph_;  // the last character shown, for REP

  friend struct PtyCallbacks;
};

}  // namespace pyx::test
