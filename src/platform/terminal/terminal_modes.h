#pragma once
// The tty modes while PYX owns the terminal, made from the shell's: keys byte by byte without
// echo, Ctrl+C, Ctrl+Z and Ctrl+\ still raising their signals, and no software flow control,
// so Ctrl+S and Ctrl+Q are keys like any other and a stray Ctrl+S cannot freeze the screen.

#include <termios.h>

namespace pyx {

termios ProgramModes(const termios& shell);

}  // namespace pyx
