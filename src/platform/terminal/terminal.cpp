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

#include "platform/posix/environment.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/services/escaped_text.h"
#include "platform/services/signal_exit.h"
#include "platform/terminal/restore_sequence.h"
#include "platform/terminal/size_notice.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminfo_needs.h"

namespace pyx {
namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;

// exit() gives the terminal back too; a plain function pointer can reach only this.
Terminal* g_restoreAtExit = nullptr;

void RestoreAtExit() {
  if (g_restoreAtExit) g_restoreAtExit->Restore();
}

// How long giving the terminal back may wait for a terminal that takes nothing: a terminating
// signal must end the program at once whatever the terminal does.
constexpr int64_t kGiveBackWithinNs = 50'000'000;

bool Set(const Environment& environment, const char* variable) {
  const std::optional<std::string> value = environment.get(variable);
  return value && !value->empty();
}

// True when the screens may be written in UTF-8 ("░", "═", "≡"); otherwise they use the
// terminal's line-drawing set and ASCII. The locale's character type is followed; with no
// locale setting at all (LANG unset) the terminal is taken to be the usual UTF-8 one. Only the
// character type is set, so numbers keep printing with a decimal point.
bool FollowLocale(const Environment& environment) {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
  if (Set(environment, "LC_ALL") || Set(environment, "LC_CTYPE") || Set(environment, "LANG"))
    return false;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr &&
         std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

}  // namespace

Terminal::Terminal(const Environment& environment) {
  // curses (TERM, TERMINFO) and setlocale (LC_*, LANG) read the process's own variables; the
  // platform's Environment is the process's in both programs, and is what this code reads.
  const std::string terminalType = environment.get("TERM").value_or("");
  if (!isatty(kInputFd) || !isatty(kOutputFd))
    throw TerminalUnavailable("standard input and output must be a terminal");
  const bool unicode = FollowLocale(environment);
  // Keys follow the locale too: a terminal under ISO-8859-9 sends ü as one byte, 0xFC.
  if (!unicode) decoder_.ReadCharactersIn(SingleByteCodeset(nl_langinfo(CODESET)));
  tcgetattr(kInputFd, &shellModes_);
  output_.emplace(kOutputFd);
  signals_.InstallForwarding();
  // curses writes into the output's pipe, never straight to the terminal; it therefore does
  // not see a terminal there and leaves the tty modes alone: they are set here.
  curses_ = newterm(nullptr, output_->cursesStream(), stdin);
  if (curses_ == nullptr) {
    GiveUpBeforeDrawing();
    throw TerminalUnavailable("unknown terminal type \"" + Escaped(terminalType) +
                              "\" (set TERM, for example TERM=xterm-256color)");
  }
  set_term(curses_);
  if (!CanPlaceCursor()) {
    delscreen(curses_);
    curses_ = nullptr;
    GiveUpBeforeDrawing();
    throw TerminalUnavailable(std::string("terminal type \"") + Escaped(terminalType) +
                              "\" cannot place the cursor (no cup in terminfo); a full-screen "
                              "terminal is needed (set TERM, for example TERM=xterm-256color)");
  }
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  // Keys are read here, not by curses; it must not hold back output while input is waiting.
  typeahead(-1);
  TakeModes();
  curs_set(0);
  renderer_.Start(unicode);

  signals_.InstallCrashRestore(kOutputFd, RestoreSequence(), shellModes_,
                               output_->ttyFlagsBefore());

  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(RestoreAtExit);
    atExitRegistered = true;
  }
  g_restoreAtExit = this;
  HandleResize();
  output_->Pump();
}

void Terminal::GiveUpBeforeDrawing() {
  signals_.Uninstall();
  // Nothing curses wrote reaches the terminal.
  output_->Discard();
  output_.reset();
}

void Terminal::TakeModes() {
  const termios modes = ProgramModes(shellModes_);
  tcsetattr(kInputFd, TCSANOW, &modes);
}

void Terminal::GiveModesBack() {
  // TCSANOW: TCSADRAIN would wait for output a stopped terminal never takes.
  tcsetattr(kInputFd, TCSANOW, &shellModes_);
  output_->Release();
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
  if (state_ == State::Restored) return;
  signals_.Uninstall();
  // After a hand-over that failed, the screen is given back as well.
  if (state_ == State::Released) output_->Own();
  if (state_ != State::Restored) {
    // After a hang-up the terminal is gone: nothing is written to it.
    if (!hungUp_) {
      attrset(A_NORMAL);
      curs_set(1);
      endwin();
      output_->Append(CursorShownSequence());
      output_->FlushWithin(kGiveBackWithinNs);
    }
    output_->Discard();
    GiveModesBack();
  }
  state_ = State::Restored;
  if (g_restoreAtExit == this) g_restoreAtExit = nullptr;
}

void Terminal::ReleaseForHandOver() {
  if (state_ != State::Active) return;
  signals_.Uninstall();
  if (!hungUp_) {
    refresh();
    output_->FlushWithin(kGiveBackWithinNs);
  }
  output_->Discard();
  GiveModesBack();
  state_ = State::Released;
}

void Terminal::Show(const ScreenBuffer& screen, const CursorState& cursor) {
  shown_ = screen;
  shownCursor_ = cursor;
  shownOnce_ = true;
  if (state_ != State::Active || hungUp_ || tooSmall_) return;
  Present(false);
}

void Terminal::Present(bool everyCell) {
  // While the terminal has not taken the last frame, newer ones are not drawn: the one shown
  // when it takes output again is the latest. Nothing sent is ever dropped, so drawing only
  // the cells that changed since is enough to catch up.
  everyCellWaiting_ = everyCellWaiting_ || everyCell;
  if (!output_->Pump()) {
    frameWaiting_ = true;
    ++framesDropped_;
    return;
  }
  frameWaiting_ = false;
  renderer_.Draw(shown_, shownCursor_, everyCellWaiting_);
  everyCellWaiting_ = false;
  output_->Pump();
}

void Terminal::CatchUp() {
  if (!output_->Pump() || !frameWaiting_) return;
  if (state_ != State::Active || hungUp_ || tooSmall_) return;
  Present(false);
}

void Terminal::RedrawEverything() {
  if (state_ != State::Active || hungUp_) return;
  if (tooSmall_) return;
  Present(true);
}

void Terminal::HandleResize() {
  winsize size{};
  if (ioctl(kOutputFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  resize_term(size.ws_row, size.ws_col);
  const bool wasTooSmall = tooSmall_;
  tooSmall_ = TooSmall(size.ws_col, size.ws_row);
  if (tooSmall_) {
    renderer_.DrawSizeNotice(size.ws_col, size.ws_row);
    output_->Pump();
  } else if (wasTooSmall || shownOnce_) {
    RedrawEverything();
  }
}

void Terminal::Suspend() {
  // Given back as at the end, so the shell gets its screen and modes while we are stopped.
  attrset(A_NORMAL);
  curs_set(1);
  endwin();
  output_->FlushWithin(kGiveBackWithinNs);
  GiveModesBack();
  signals_.StopProcess();
  // Continued: refresh takes the alternate screen again.
  output_->Own();
  TakeModes();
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
      TakeModes();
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
    decoder_.Feed(std::string_view(bytes, static_cast<size_t>(count)), MonotonicNowNs());
    return;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // End of input or EIO: the terminal has gone, as after a hang-up.
  hungUp_ = true;
  throw SignalExit{SIGHUP};
}

std::optional<PcKey> Terminal::NextKey() {
  // Keys typed while the size notice shows would act on a screen the user cannot see.
  while (std::optional<PcKey> key = decoder_.Next(MonotonicNowNs())) {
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
      const int64_t left = std::max<int64_t>(0, *wakeNs - MonotonicNowNs());
      timeout = {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    }
    // The terminal's output is watched too while it holds back a frame, so the screen catches
    // up as soon as the terminal takes output again. A negative descriptor is not watched.
    const bool outputWaiting = !output_->idle();
    pollfd watched[3] = {{kInputFd, POLLIN, 0},
                         {signals_.fd(), POLLIN, 0},
                         {outputWaiting ? kOutputFd : -1, POLLOUT, 0}};
    const int ready = ppoll(watched, 3, wakeNs ? &timeout : nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (watched[2].revents != 0) CatchUp();
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
    if (deadlineNs && MonotonicNowNs() >= *deadlineNs) {
      std::optional<PcKey> key = NextKey();
      HandleSignals();
      return key ? key : NextKey();
    }
  }
}

}  // namespace pyx
