#pragma once
// What the program writes to its terminal, held here until the terminal takes it, so that no
// thread ever blocks on a terminal that takes nothing (Ctrl+S on a terminal that still does
// flow control, a frozen remote session, output stopped with tcflow).
//
// curses writes into a pipe of ours instead of the terminal; Collect moves those bytes into
// memory, and Pump hands them to the terminal, whose descriptor is non-blocking while this
// object owns it, as much as it takes at the moment. The screen is only drawn again once
// everything before has gone, so at most one frame waits here.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pyx {

class TerminalOutput {
 public:
  // Makes the pipe for curses and puts the terminal's descriptor in non-blocking mode.
  explicit TerminalOutput(int ttyFd);
  ~TerminalOutput();  // Release, and the pipe closed
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // Where curses is to write (newterm's output stream).
  FILE* cursesStream() const { return cursesStream_; }
  int ttyFd() const { return ttyFd_; }
  // The descriptor flags the terminal had before, for the crash handler to put back.
  int ttyFlagsBefore() const { return flagsBefore_; }

  // Bytes of our own, after what curses wrote so far.
  void Append(std::string_view bytes);
  // Writes what the terminal takes now, without waiting. True when nothing is left.
  bool Pump();
  // Pumps, waiting at most withinNs in all; what is left then is dropped. True when
  // everything went.
  bool FlushWithin(int64_t withinNs);
  // Drops what has not gone yet (the terminal has hung up, or what curses wrote is not wanted).
  void Discard();
  bool idle();

  // Puts the descriptor's flags back as they were (blocking again), for the shell or for a
  // program started in this one's place; Own takes it again after a stop.
  void Release();
  void Own();

 private:
  void Collect();

  int ttyFd_;
  int flagsBefore_ = 0;
  bool owned_ = false;
  int pipeRead_ = -1;
  FILE* cursesStream_ = nullptr;
  std::string pending_;
  size_t sent_ = 0;  // of pending_
};

}  // namespace pyx
