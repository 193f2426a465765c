#include "platform/terminal/terminal_modes.h"

namespace pyx {

// What curses' cbreak and its start-up would set, done here because curses writes into a pipe
// and never sees the terminal; and IXON and IXOFF off, which curses leaves on.
termios ProgramModes(const termios& shell) {
  termios modes = shell;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  modes.c_lflag |= ISIG;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace pyx
