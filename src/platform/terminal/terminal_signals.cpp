/*
 * Turns signals into work for ordinary code. ForwardSignal writes the signal's number to a
 * non-blocking pipe, and Take later reads the numbers out in the order they were written. Crash
 * signals skip the pipe: RestoreAndCrash gives the terminal back inside the handler and raises the
 * signal again. The handlers' data and the table of previous actions are shared by the whole
 * process, so only one TerminalSignals can be installed at a time.
 */
#include "platform/terminal/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <system_error>

#include "platform/posix/terminating_signals.h"

namespace pyx {
namespace {

// Besides the terminating signals.
constexpr int kControlSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::vector<int> ForwardedSignals() {
  std::vector<int> forwarded = TerminatingSignals();
  forwarded.insert(forwarded.end(), std::begin(kControlSignals), std::end(kControlSignals));
  return forwarded;
}

// A signal handler reaches only static storage, so what the handlers need lives here, set
// before they are installed.
int g_pipeWrite = -1;
int g_ttyFd = -1;
char g_crashRestore[256];
size_t g_crashRestoreLength = 0;
termios g_shellModes;
int g_ttyFlags = -1;
struct sigaction g_previous[NSIG];  // by signal number

// The interrupted code may be about to look at errno after a call of its own, so the value is put
// back whatever write does to it.
void ForwardSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe drops the byte; the signals already in it get the loop's attention anyway.
  [[maybe_unused]] ssize_t ignored = write(g_pipeWrite, &byte, 1);
  errno = savedErrno;
}

void RestoreAndCrash(int signalNumber) {
  [[maybe_unused]] ssize_t ignored = write(g_ttyFd, g_crashRestore, g_crashRestoreLength);
  tcsetattr(g_ttyFd, TCSANOW, &g_shellModes);
  // Blocking again, as the shell had it.
  if (g_ttyFlags >= 0) fcntl(g_ttyFd, F_SETFL, g_ttyFlags);
  // SA_RESETHAND put the default action back and SA_NODEFER lets it happen right here.
  raise(signalNumber);
}

void SetHandler(int signalNumber, void (*handler)(int), int flags, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, previous);
}

}  // namespace

bool TerminalSignals::Terminating(int signalNumber) { return IsTerminatingSignal(signalNumber); }

void TerminalSignals::InstallForwarding() {
  if (installed_) return;
  int ends[2];
  // Non-blocking at both ends: a handler must not wait on a full pipe, and Take relies on the read
  // failing once the pipe is empty to end its loop.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "signal pipe");
  pipeRead_ = ends[0];
  g_pipeWrite = ends[1];
  for (int signalNumber : ForwardedSignals())
    SetHandler(signalNumber, ForwardSignal, SA_RESTART, &g_previous[signalNumber]);
  installed_ = true;
}

void TerminalSignals::InstallCrashRestore(int ttyFd, const std::string& crashRestore,
                                          const termios& shellModes, int ttyFlags) {
  if (crashInstalled_) return;
  g_ttyFd = ttyFd;
  // Restore bytes beyond the 256 of the buffer are cut off.
  g_crashRestoreLength = std::min(crashRestore.size(), sizeof g_crashRestore);
  std::memcpy(g_crashRestore, crashRestore.data(), g_crashRestoreLength);
  g_shellModes = shellModes;
  g_ttyFlags = ttyFlags;
  for (int signalNumber : kCrashSignals)
    SetHandler(signalNumber, RestoreAndCrash, SA_RESETHAND | SA_NODEFER, &g_previous[signalNumber]);
  crashInstalled_ = true;
}

// The old actions go back before the pipe is closed, so ForwardSignal cannot run with a closed
// descriptor. A second call does nothing.
void TerminalSignals::Uninstall() {
  if (crashInstalled_) {
    for (int signalNumber : kCrashSignals)
      sigaction(signalNumber, &g_previous[signalNumber], nullptr);
    crashInstalled_ = false;
  }
  if (!installed_) return;
  for (int signalNumber : ForwardedSignals())
    sigaction(signalNumber, &g_previous[signalNumber], nullptr);
  close(g_pipeWrite);
  close(pipeRead_);
  g_pipeWrite = -1;
  pipeRead_ = -1;
  installed_ = false;
}

std::vector<int> TerminalSignals::Take() {
  std::vector<int> arrived;
  if (pipeRead_ < 0) return arrived;
  unsigned char bytes[64];
  for (;;) {
    ssize_t count = read(pipeRead_, bytes, sizeof bytes);
    if (count > 0) {
      arrived.insert(arrived.end(), bytes, bytes + count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    break;
  }
  return arrived;
}

// The default action must be in place for the stop to happen; ours is kept aside and put back
// after the process continues, so the next Ctrl+Z is forwarded again.
void TerminalSignals::StopProcess() {
  struct sigaction ours {};
  SetHandler(SIGTSTP, SIG_DFL, 0, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  // Were SIGTSTP blocked, raise would only leave it pending and return without stopping.
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  // Here once SIGCONT has come.
  sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace pyx
