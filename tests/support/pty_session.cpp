/*
 * Runs a program on a pseudo-terminal and keeps its screen in libvterm, so that a test can type
 * keys, wait for a picture and read cells. Output goes from the master through PumpFor to
 * FeedTerminal, which rewrites some sequences before libvterm gets them; Cell and the text methods
 * read the result. Nothing reads in the background: the screen changes only while a method pumps,
 * as WaitUntil and WaitForExit do. The end of the output and the exit status are kept apart,
 * because the terminal can close before the process has been reaped.
 */
#include "support/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/utf8.h"

extern char** environ;

namespace pyx::test {

// The screen and the state belong to vt and go with it, so only vt is freed. The callbacks live
// here because libvterm keeps a pointer to them.
struct PtySession::VtermParts {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  VTermScreenCallbacks callbacks{};
  ~VtermParts() {
    if (vt) vterm_free(vt);
  }
};

// Plain static functions, as libvterm calls them through C pointers; user is the session given at
// registration.
struct PtyCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) {
      // Counts only a change from the alternate screen back to the main one, so switching it off
      // twice counts once.
      if (session->altScreen_ && !value->boolean) ++session->altScreenExits_;
      session->altScreen_ = value->boolean != 0;
    }
    if (prop == VTERM_PROP_CURSORVISIBLE) session->cursorVisible_ = value->boolean != 0;
    return 1;
  }
  // Answers to the terminal's queries (cursor position reports and the like) go back in.
  static void Output(const char* bytes, size_t length, void* user) {
    auto* session = static_cast<PtySession*>(user);
    while (length > 0) {
      ssize_t written = write(session->masterFd_, bytes, length);
      if (written < 0) {
        if (errno == EINTR) continue;
        return;
      }
      bytes += written;
      length -= static_cast<size_t>(written);
    }
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// The state letter of /proc/<pid>/stat: 'T' once a SIGSTOP has stopped the process.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t nameEnd = text.rfind(')');  // the command name may hold blanks and brackets
  // In "123 (pyx) T" the bracket is at 8 and the letter two places on, at 10. A process whose file
  // cannot be read gives '?'.
  return nameEnd == std::string::npos || nameEnd + 2 >= text.size() ? '?' : text[nameEnd + 2];
}

// The bytes typed that the program on the terminal's slave side has not read yet.
int UnreadInput(int slaveFd) {
  int count = 0;
  // The -1 is neither 0 nor as large as a key count, so the waits in TypeAndWaitUntilRead take a
  // failure as not yet done.
  return ioctl(slaveFd, FIONREAD, &count) == 0 ? count : -1;
}

// The terminal's eight base colours are in ANSI order (red before blue); the PC's are not.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int PcColour(const VTermScreen* screen, const VTermState* state, VTermColor colour,
             bool foreground) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    // The low three bits are the base colour and bit 8 the bright one: index 9, bright red,
    // becomes 4 + 8 = 12.
    int index = colour.indexed.idx;
    return kAnsiToPc[index & 7] + (index & 8);
  }
  vterm_screen_convert_color_to_rgb(screen, &colour);
  // The nearest of the sixteen palette colours.
  int best = 0;
  // A negative distance means no candidate yet. With equal distances the lower index stays.
  long bestDistance = -1;
  for (int index = 0; index < 16; ++index) {
    VTermColor entry;
    vterm_state_get_palette_color(state, index, &entry);
    vterm_screen_convert_color_to_rgb(screen, &entry);
    long dr = long{colour.rgb.red} - entry.rgb.red;
    long dg = long{colour.rgb.green} - entry.rgb.green;
    long db = long{colour.rgb.blue} - entry.rgb.blue;
    long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = index;
    }
  }
  return kAnsiToPc[best & 7] + (best & 8);
}

// libvterm 0.1 applies only the first mode of a DEC private mode list, so "\x1b[?12;25h"
// (xterm's cvvis) would not show the cursor. Such lists are split into one sequence a mode.
// It also leaves the cursor wrong after REP ("\x1b[<n>b", repeat the last character, which
// curses uses outside UTF-8): a character after a REP that ends in the last column but one
// lands on the next row. REP is therefore written out as the characters it repeats; lastGlyph
// keeps the last character shown, across calls.
// Returns how many bytes at the end are the start of a sequence still to come.
size_t SplitPrivateModeLists(std::string_view in, std::string& out, std::string& lastGlyph) {
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '\x1b') {
      const unsigned char lead = static_cast<unsigned char>(in[i]);
      size_t length = 1;
      if (lead >= 0xC0) length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      // A character cut off by the end of a read is held back: of the three bytes of "║" with two
      // present, the result is 2.
      if (i + length > in.size()) return in.size() - i;
      // Control characters are passed on but not remembered, since REP repeats a character that
      // was shown.
      if (lead >= 0x20 && lead != 0x7F) lastGlyph = std::string(in.substr(i, length));
      out.append(in.substr(i, length));
      i += length;
      continue;
    }
    if (i + 1 >= in.size()) return in.size() - i;
    if (in[i + 1] != '[') {
      // ESC, its intermediates ("(" of "\x1b(0") and its final byte: no character shown.
      size_t end = i + 1;
      while (end < in.size() && in[end] >= 0x20 && in[end] <= 0x2F) ++end;
      if (end >= in.size()) return in.size() - i;
      out.append(in.substr(i, end + 1 - i));
      i = end + 1;
      continue;
    }
    size_t end = i + 2;
    while (end < in.size() && in[end] >= 0x20 && in[end] <= 0x3F) ++end;
    if (end >= in.size()) {
      // An unfinished sequence waits for the next read, but only below 64 bytes; a longer one is
      // passed on as it is, so that stray bytes cannot hold back the output for good.
      if (end - i < 64) return in.size() - i;
      out.append(in.substr(i));
      return 0;
    }
    std::string_view parameters = in.substr(i + 2, end - i - 2);
    const char final = in[end];
    // "\x1b[?12;25h" becomes "\x1b[?12h" and "\x1b[?25h". A single mode takes the last branch and
    // stays unchanged.
    if ((final == 'h' || final == 'l') && parameters.size() > 1 && parameters[0] == '?' &&
        parameters.find(';') != std::string_view::npos) {
      std::string_view modes = parameters.substr(1);
      while (!modes.empty()) {
        size_t semicolon = modes.find(';');
        out += "\x1b[?";
        out.append(modes.substr(0, semicolon));
        out += final;
        modes = semicolon == std::string_view::npos ? std::string_view{} : modes.substr(semicolon + 1);
      }
    } else if (final == 'b' && !lastGlyph.empty() &&
               parameters.find_first_not_of("0123456789") == std::string_view::npos) {
      // A missing count means one: after "x", "\x1b[3b" writes "xxx" and "\x1b[b" writes "x".
      const int count = parameters.empty() ? 1 : std::stoi(std::string(parameters));
      for (int n = 0; n < count; ++n) out += lastGlyph;
    } else {
      out.append(in.substr(i, end + 1 - i));
    }
    i = end + 1;
  }
  return 0;
}

// Takes over the test's own environment except for the names set here, then adds the settings.
// Options come behind the defaults, so a TERM among them replaces xterm-256color.
std::vector<std::string> ChildEnvironment(const PtyOptions& options) {
  std::vector<std::pair<std::string, std::string>> settings = {{"TERM", "xterm-256color"},
                                                               {"LANG", "C.UTF-8"}};
  for (const auto& setting : options.env) settings.push_back(setting);
  auto overridden = [&](std::string_view entry) {
    std::string_view name = entry.substr(0, entry.find('='));
    // Both would override LANG in the choice of the character set, so inherited ones are left out;
    // a test can still set them through the options.
    if (name == "LC_ALL" || name == "LC_CTYPE") return true;
    return std::any_of(settings.begin(), settings.end(),
                       [&](const auto& setting) { return setting.first == name; });
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (!overridden(*entry)) environment.emplace_back(*entry);
  // A later setting of the same name wins.
  for (size_t i = 0; i < settings.size(); ++i) {
    bool later = std::any_of(settings.begin() + static_cast<long>(i) + 1, settings.end(),
                             [&](const auto& other) { return other.first == settings[i].first; });
    if (!later) environment.push_back(settings[i].first + "=" + settings[i].second);
  }
  return environment;
}

}  // namespace

PtySession::PtySession(const std::string& binary, std::vector<std::string> args,
                       PtyOptions options)
    : vt_(std::make_unique<VtermParts>()), columns_(options.columns), rows_(options.rows) {
  vt_->vt = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_->vt, 1);
  vt_->screen = vterm_obtain_screen(vt_->vt);
  vt_->state = vterm_obtain_state(vt_->vt);
  vt_->callbacks.settermprop = &PtyCallbacks::SetTermProp;
  // libvterm keeps this address for its callbacks, so the session must stay where it was built.
  vterm_screen_set_callbacks(vt_->screen, &vt_->callbacks, this);
  vterm_screen_enable_altscreen(vt_->screen, 1);
  vterm_output_set_callback(vt_->vt, &PtyCallbacks::Output, this);
  // Comes after the callbacks are set, so that the properties a reset announces can reach the
  // session.
  vterm_screen_reset(vt_->screen, 1);

  // Everything the child needs is built before the fork: after it only exec-safe calls.
  std::vector<std::string> arguments = {binary};
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, which must not change until execve; envp
  // depends on environment in the same way.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string folder = options.workingFolder;
  const std::optional<OrdinaryUser> user = options.ordinaryUser;

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  // The child gets the slave as its controlling terminal and as descriptors 0 to 2, with the size
  // already set when it first asks.
  pid_ = forkpty(&masterFd_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
    masterFd_ = -1;
    // With pid_ negative and masterFd_ at -1 the other methods find nothing to write to, signal or
    // wait for.
    return;
  }
  if (pid_ == 0) {
    // The child starts with default signal handling, whatever the test runner set.
    sigset_t none;
    // A blocked or ignored signal would stay so across execve, and the program could then miss a
    // signal that the test sends.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE,
                    SIGWINCH, SIGCHLD})
      signal(sig, SIG_DFL);
    // Descriptors of the test runner above standard error do not reach the program.
    close_range(3, ~0U, 0);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (user) {
      // The terminal is the user's, as a login would leave it.
      if (geteuid() == 0 && fchown(0, OrdinaryUser::kUid, static_cast<gid_t>(-1)) != 0) _exit(126);
      BecomeOrdinaryUserOrExit(*user);
    }
    // Entered after the user change, so with that user's rights. A relative program path is looked
    // up from this folder.
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
      constexpr char kNoFolder[] = "test support: cannot enter the working folder\n";
      if (write(2, kNoFolder, sizeof kNoFolder - 1) < 0) {
      }
      _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; 127 is also what a shell returns for a command it cannot
    // find.
    _exit(127);
  }
  // PumpFor reads until nothing is left, and a blocking master would hang it there.
  fcntl(masterFd_, F_SETFL, fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  // A process that has been reaped is not signalled, because its pid may belong to another one by
  // now.
  if (pid_ > 0 && !exitStatus_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (stoppingFd_ >= 0) {
    tcflow(stoppingFd_, TCOON);
    close(stoppingFd_);
  }
  if (masterFd_ >= 0) close(masterFd_);
}

void PtySession::SendKeys(std::string_view bytes) {
  if (masterFd_ < 0) return;
  while (!bytes.empty()) {
    ssize_t written = write(masterFd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        Pump();  // the child may be blocked writing to us
        pollfd out{masterFd_, POLLOUT, 0};
        poll(&out, 1, 10);
        continue;
      }
      if (errno == EIO) return;  // the program has ended and closed the terminal
      ADD_FAILURE() << "writing keys to the terminal failed: " << std::strerror(errno);
      return;
    }
    // The terminal may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

::testing::AssertionResult PtySession::TypeAndWaitUntilRead(std::string_view bytes,
                                                            std::chrono::milliseconds deadline) {
  if (masterFd_ < 0 || !Running()) return ::testing::AssertionFailure() << "no program runs";
  // Opened for this only: a slave descriptor held open would hide the program's end.
  const int slave = open(ptsname(masterFd_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0)
    return ::testing::AssertionFailure() << "cannot open the terminal: " << std::strerror(errno);
  const auto count = static_cast<int>(bytes.size());
  // The program is stopped while the keys go in, so that it finds all of them typed ahead at once
  // and not one by one.
  kill(pid_, SIGSTOP);
  ::testing::AssertionResult result = WaitUntil(
      [this](const PtySession&) { return ProcessState(pid_) == 'T'; }, "the program stopped",
      deadline);
  if (result) {
    SendKeys(bytes);
    // A pseudo-terminal hands typed bytes on to the reading side a little later.
    result = WaitUntil([&](const PtySession&) { return UnreadInput(slave) >= count; },
                       "the keys waiting in the program's input", deadline);
  }
  // Sent after a failure as well, or the program would stay stopped.
  kill(pid_, SIGCONT);
  if (result) {
    result = WaitUntil([&](const PtySession&) { return UnreadInput(slave) == 0; },
                       "the keys read by the program", deadline);
  }
  close(slave);
  return result;
}

// Waits at most the timeout for the first bytes, then takes all that is ready. True means that the
// screen was fed; false can be a timeout, an error or the end of the output.
bool PtySession::PumpFor(std::chrono::milliseconds timeout) {
  if (masterFd_ < 0 || outputEnded_) return false;
  pollfd in{masterFd_, POLLIN, 0};
  int ready = poll(&in, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  bool got = false;
  char buffer[8192];
  for (;;) {
    ssize_t count = read(masterFd_, buffer, sizeof buffer);
    if (count > 0) {
      FeedTerminal(std::string_view(buffer, static_cast<size_t>(count)));
      got = true;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) break;
    outputEnded_ = true;  // EIO: every slave descriptor is closed
    // The rest of a held sequence can no longer come, so its start is passed on unchanged.
    if (!carry_.empty()) vterm_input_write(vt_->vt, carry_.data(), carry_.size());
    carry_.clear();
    break;
  }
  vterm_screen_flush_damage(vt_->screen);
  return got;
}

// Puts the bytes held from the last call in front of the new ones. A read ending in "\x1b[?12;"
// leaves those 6 bytes in carry_, and "25h" in the next read completes the sequence.
void PtySession::FeedTerminal(std::string_view bytes) {
  std::string in = carry_;
  in.append(bytes);
  std::string out;
  const size_t held = SplitPrivateModeLists(in, out, lastGlyph_);
  carry_ = in.substr(in.size() - held);
  vterm_input_write(vt_->vt, out.data(), out.size());
}

void PtySession::WriteToScreen(std::string_view bytes) {
  // Takes in what the program has already written, so that the given bytes come after it. They go
  // straight to libvterm, without the rewriting in FeedTerminal.
  Pump();
  vterm_input_write(vt_->vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(vt_->screen);
}

void PtySession::Pump() { PumpFor(std::chrono::milliseconds(0)); }

void PtySession::ReapIfEnded() {
  // A process can be reaped only once, so a known status is kept and waitpid is not called again.
  if (pid_ <= 0 || exitStatus_) return;
  int status = 0;
  pid_t reaped = waitpid(pid_, &status, WNOHANG);
  if (reaped != pid_) return;
  exitStatus_ = ExitStatusOf(status);
}

::testing::AssertionResult PtySession::WaitUntil(
    const std::function<bool(const PtySession&)>& predicate, std::string_view description,
    std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    Pump();
    // Tested before the end of the output and the deadline, so the program's last picture still
    // counts, and even a deadline of 0 gives one try.
    if (predicate(*this)) return ::testing::AssertionSuccess();
    if (outputEnded_) {
      // The output may close a moment before the process ends; the message then says only "output
      // closed".
      ReapIfEnded();
      std::string how = exitStatus_ ? exitStatus_->Describe() : std::string("output closed");
      return ::testing::AssertionFailure()
             << "the program ended (" << how << ") before: " << description << "\n"
             << Dump();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= std::chrono::milliseconds(0))
      return ::testing::AssertionFailure()
             << "no " << description << " within " << deadline.count() << " ms\n"
             << Dump();
    // Waits in slices of at most 100 ms, because a predicate may depend on something that brings
    // no output, such as the process state.
    PumpFor(std::min(left, std::chrono::milliseconds(100)));
  }
}

::testing::AssertionResult PtySession::WaitForText(int row, int column, std::string_view utf8,
                                                   std::chrono::milliseconds deadline) {
  std::string expected(utf8);
  std::ostringstream description;
  description << "\"" << expected << "\" at row " << row << ", column " << column;
  return WaitUntil(
      [&](const PtySession& session) {
        std::string text;
        int c = column;
        // Compare character by character so that a text ending before the row does too.
        while (text.size() < expected.size() && c <= session.columns()) {
          text += session.Cell(row, c).text;
          ++c;
        }
        return text == expected;
      },
      description.str(), deadline);
}

ScreenCell PtySession::Cell(int row, int column) const {
  ScreenCell result;
  // A place outside the screen gives a default cell instead of an error.
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return result;
  VTermScreenCell cell{};
  vterm_screen_get_cell(vt_->screen, VTermPos{row - 1, column - 1}, &cell);
  result.text.clear();
  // A cell may hold a base character with combining marks; a zero ends the list, and an erased
  // cell has no characters and reads as a blank.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
    AppendUtf8(result.text, cell.chars[i]);
  if (result.text.empty()) result.text = " ";
  result.foreground = PcColour(vt_->screen, vt_->state, cell.fg, true);
  result.background = PcColour(vt_->screen, vt_->state, cell.bg, false);
  // Swapped after the conversion, so default colours turn too: 7 on 0 becomes 0 on 7. Bold is
  // reported on its own and does not brighten the foreground.
  if (cell.attrs.reverse) std::swap(result.foreground, result.background);
  result.blink = cell.attrs.blink != 0;
  result.bold = cell.attrs.bold != 0;
  return result;
}

std::string PtySession::RowText(int row, int firstColumn, int lastColumn) const {
  // A negative last column stands for the right edge.
  if (lastColumn < 0) lastColumn = columns_;
  std::string text;
  for (int column = firstColumn; column <= lastColumn; ++column) text += Cell(row, column).text;
  return text;
}

std::string PtySession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += RowText(row) + "\n";
  return text;
}

std::string PtySession::Dump() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::ostringstream out;
  out << "screen " << columns_ << "x" << rows_ << (altScreen_ ? ", alternate screen" : "")
      << ", cursor " << (cursorVisible_ ? "shown" : "hidden") << " at " << CursorPosition().first
      << "," << CursorPosition().second << "\n";
  for (int row = 1; row <= rows_; ++row) out << "|" << RowText(row) << "|\n";
  out << "foreground/background per cell (hex), row by row:\n";
  for (int row = 1; row <= rows_; ++row) {
    std::string fg, bg;
    for (int column = 1; column <= columns_; ++column) {
      ScreenCell cell = Cell(row, column);
      // One hex digit a cell keeps the colours in line with the text above: white on green, 15 on
      // 2, shows as F and 2.
      fg += kHex[cell.foreground & 15];
      bg += kHex[cell.background & 15];
    }
    out << fg << " " << bg << "\n";
  }
  return out.str();
}

std::pair<int, int> PtySession::CursorPosition() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vt_->state, &position);
  return {position.row + 1, position.col + 1};
}

void PtySession::Resize(int columns, int rows) {
  // Output written for the old size is laid out before the size changes.
  Pump();
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_->vt, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // Comes last, as it makes the kernel send SIGWINCH: the redraw then meets a screen that already
  // has the new size.
  if (masterFd_ >= 0) ioctl(masterFd_, TIOCSWINSZ, &size);
}

void PtySession::StopOutput() {
  if (masterFd_ < 0) return;
  // Opened once and kept until the destructor. While this slave descriptor is open, the master
  // does not report the end of the output, so a wait sees the program's end only through its exit
  // status.
  if (stoppingFd_ < 0) stoppingFd_ = open(ptsname(masterFd_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (stoppingFd_ < 0 || tcflow(stoppingFd_, TCOOFF) != 0)
    ADD_FAILURE() << "cannot stop the terminal's output: " << std::strerror(errno);
}

void PtySession::ResumeOutput() {
  if (stoppingFd_ >= 0) tcflow(stoppingFd_, TCOON);
}

termios PtySession::Modes() const {
  termios modes{};
  // On Linux the master answers with the settings of the slave side, so the slave need not be
  // opened.
  if (masterFd_ >= 0 && tcgetattr(masterFd_, &modes) != 0)
    ADD_FAILURE() << "cannot read the terminal's modes: " << std::strerror(errno);
  return modes;
}

void PtySession::SendSignal(int sig) {
  if (pid_ > 0 && !exitStatus_) kill(pid_, sig);
}

std::optional<ExitStatus> PtySession::WaitForExit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    // Asked on every round, since the process can end while another descriptor still keeps the
    // terminal open.
    ReapIfEnded();
    if (exitStatus_) {
      // Whatever the child wrote before it ended is read in full.
      while (PumpFor(std::chrono::milliseconds(0))) {
      }
      return exitStatus_;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    // PumpFor would return at once here and the loop would spin, hence the 2 ms pause.
    if (outputEnded_ || masterFd_ < 0) {
      // Nothing left to read; only the exit itself is awaited.
      timespec pause{0, 2'000'000};
      nanosleep(&pause, nullptr);
    } else {
      // Output is taken in during the wait, or a program blocked on a full terminal would never
      // exit. The slice of 20 ms bounds how late a silent exit is noticed.
      PumpFor(std::min(left, std::chrono::milliseconds(20)));
    }
  }
}

}  // namespace pyx::test
