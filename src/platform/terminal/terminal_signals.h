#pragma once
// The signals the terminal backend answers, turned into bytes on a self-pipe that every key
// wait also watches: the handlers only write there, and the main loop acts (gives the
// terminal back, redraws, suspends). They are every signal whose default action ends the
// process (TerminatingSignals), and SIGTSTP, SIGCONT and SIGWINCH. Crash signals are the
// exception: nothing would act on them later, so their handler gives the terminal back itself
// with pre-computed bytes.

#include <termios.h>

#include <string>
#include <vector>

namespace pyx {

class TerminalSignals {
 public:
  TerminalSignals() = default;
  ~TerminalSignals() { Uninstall(); }
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // Installs the handlers that write to the self-pipe. Called before curses starts: curses
  // then leaves these signals alone (it installs its own only where none is set), and in
  // particular does not ignore SIGTSTP while it updates the screen, which would lose a Ctrl+Z.
  void InstallForwarding();
  // Installs the crash handlers, which write crashRestore to ttyFd and set shellModes and the
  // descriptor flags ttyFlags (when not negative) on it. Called once curses runs, since the
  // bytes come from terminfo.
  void InstallCrashRestore(int ttyFd, const std::string& crashRestore, const termios& shellModes,
                           int ttyFlags);
  // Puts back the handlers that were there before Install.
  void Uninstall();
  bool installed() const { return installed_; }

  // The read end of the self-pipe, for poll().
  int fd() const { return pipeRead_; }
  // The signals that arrived since the last call, oldest first.
  std::vector<int> Take();

  // Stops the process as SIGTSTP would have without a handler, and returns once continued.
  void StopProcess();

  // One that ends the program, as SIGTERM does.
  static bool Terminating(int signalNumber);

 private:
  bool installed_ = false;
  bool crashInstalled_ = false;
  int pipeRead_ = -1;
};

}  // namespace pyx
