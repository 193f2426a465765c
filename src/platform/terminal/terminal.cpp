#include "platform/terminal/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/escaped_text.h"
#include "platform/signal_exit.h"
#include "platform/terminal/restore_sequence.h"
#include "platform/terminal/size_notice.h"

namespace pyx {
namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;

// exit() gives the terminal back too; a plain function pointer can reach only this.
Terminal* g_restoreAtExit = nullptr;

void RestoreAtExit() {
  if (g_restoreAtExit) g_restoreAtExit->Restore();
}

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The screens' glyphs ("░", "═", "≡") need wide characters. A terminal without a locale
// setting (LANG unset) is taken to be the usual UTF-8 one. Only the character type is set, so
// numbers keep printing with a decimal point.
void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

Terminal::Terminal() {
  if (!isatty(kInputFd) || !isatty(kOutputFd))
    throw TerminalUnavailable("standard input and output must be a terminal");
  UseUtf8Characters();
  tcgetattr(kInputFd, &shellModes_);
  signals_.InstallForwarding();
  curses_ = newterm(nullptr, stdout, stdin);
  if (curses_ == nullptr) {
    signals_.Uninstall();
    const char* type = std::getenv("TERM");
    throw TerminalUnavailable("unknown terminal type \"" + Escaped(type ? type : "") +
                              "\" (set TERM, for example TERM=xterm-256color)");
  }
  set_term(curses_);
  // Ctrl+C, Ctrl+Z and Ctrl+\ keep raising their signals (cbreak keeps ISIG).
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  // Keys are read here, not by curses; it must not hold back output while input is waiting.
  typeahead(-1);
  curs_set(0);
  renderer_.Start();

  signals_.InstallCrashRestore(kOutputFd, RestoreSequence(), shellModes_);

  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(RestoreAtExit);
    atExitRegistered = true;
  }
  g_restoreAtExit = this;
  HandleResize();
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
  if (state_ == State::Restored) return;
  signals_.Uninstall();
  // After a hang-up the terminal is gone: nothing is written to it.
  if (!hungUp_) {
    attrset(A_NORMAL);
    curs_set(1);
    endwin();
    std::fputs(CursorShownSequence().c_str(), stdout);
    std::fflush(stdout);
  }
  state_ = State::Restored;
  if (g_restoreAtExit == this) g_restoreAtExit = nullptr;
}

void Terminal::ReleaseForHandOver() {
  if (state_ != State::Active) return;
  signals_.Uninstall();
  if (!hungUp_) {
    refresh();
    reset_shell_mode();
    std::fflush(stdout);
  }
  state_ = State::Released;
}

void Terminal::Show(const ScreenBuffer& screen, const CursorState& cursor) {
  shown_ = screen;
  shownCursor_ = cursor;
  shownOnce_ = true;
  if (state_ != State::Active || hungUp_ || tooSmall_) return;
  renderer_.Draw(shown_, shownCursor_, false);
}

void Terminal::RedrawEverything() {
  if (state_ != State::Active || hungUp_) return;
  if (tooSmall_) return;
  renderer_.Draw(shown_, shownCursor_, true);
}

void Terminal::HandleResize() {
  winsize size{};
  if (ioctl(kOutputFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  resize_term(size.ws_row, size.ws_col);
  const bool wasTooSmall = tooSmall_;
  tooSmall_ = TooSmall(size.ws_col, size.ws_row);
  if (tooSmall_) {
    renderer_.DrawSizeNotice(size.ws_col, size.ws_row);
  } else if (wasTooSmall || shownOnce_) {
    RedrawEverything();
  }
}

void Terminal::Suspend() {
  // Given back as at the end, so the shell gets its screen and modes while we are stopped.
  attrset(A_NORMAL);
  curs_set(1);
  endwin();
  std::fflush(stdout);
  signals_.StopProcess();
  // Continued: refresh takes the program's modes and the alternate screen again.
  reset_prog_mode();
  refresh();
  HandleResize();
  RedrawEverything();
}

void Terminal::HandleSignals() {
  if (!signals_.installed()) return;
  for (int signalNumber : signals_.Take()) {
    if (TerminalSignals::Terminating(signalNumber)) {
      if (signalNumber == SIGHUP) hungUp_ = true;
      throw SignalExit{signalNumber};
    }
    if (signalNumber == SIGTSTP) {
      Suspend();
    } else if (signalNumber == SIGCONT) {
      // Stopped by other means than Ctrl+Z: the shell may have changed the modes meanwhile.
      reset_prog_mode();
      RedrawEverything();
    } else if (signalNumber == SIGWINCH) {
      HandleResize();
    }
  }
}

void Terminal::ReadInput() {
  char bytes[256];
  ssize_t count = read(kInputFd, bytes, sizeof bytes);
  if (count > 0) {
    decoder_.Feed(std::string_view(bytes, static_cast<size_t>(count)), NowNs());
    return;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // End of input or EIO: the terminal has gone, as after a hang-up.
  hungUp_ = true;
  throw SignalExit{SIGHUP};
}

std::optional<PcKey> Terminal::NextKey() {
  // Keys typed while the size notice shows would act on a screen the user cannot see.
  while (std::optional<PcKey> key = decoder_.Next(NowNs())) {
    if (!tooSmall_) return key;
  }
  return std::nullopt;
}

std::optional<PcKey> Terminal::Read(bool wait) {
  return wait ? ReadBy(std::nullopt) : ReadBy(0);
}

std::optional<PcKey> Terminal::ReadUntil(int64_t deadlineNs) { return ReadBy(deadlineNs); }

std::optional<PcKey> Terminal::ReadBy(std::optional<int64_t> deadlineNs) {
  for (;;) {
    // Keys already read are judged before the signals that came after them: a key typed while
    // the size notice showed stays dropped even if the terminal has grown since.
    if (std::optional<PcKey> key = NextKey()) return key;
    HandleSignals();
    if (std::optional<PcKey> key = NextKey()) return key;
    // Whichever comes first: the caller's deadline, or the moment the bytes the decoder holds
    // back (a lone Esc) have waited long enough to be a key.
    std::optional<int64_t> wakeNs = deadlineNs;
    if (std::optional<int64_t> held = decoder_.Deadline())
      wakeNs = wakeNs ? std::min(*wakeNs, *held) : *held;
    // ppoll rather than poll: the Workout's deadlines are 100 us apart, finer than milliseconds.
    timespec timeout{};
    if (wakeNs) {
      const int64_t left = std::max<int64_t>(0, *wakeNs - NowNs());
      timeout = {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    }
    pollfd watched[2] = {{kInputFd, POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
    const nfds_t watchedCount = signals_.fd() >= 0 ? 2 : 1;
    const int ready = ppoll(watched, watchedCount, wakeNs ? &timeout : nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
    if (deadlineNs && NowNs() >= *deadlineNs) {
      std::optional<PcKey> key = NextKey();
      HandleSignals();
      return key ? key : NextKey();
    }
  }
}

}  // namespace pyx
