#pragma once
// Threads that never take a signal: the sound device's feeder, the generator's timing and trace
// threads. Signals from the terminal (Ctrl+C, a resize) and the terminating ones go to the main
// loop's thread; a fault of the thread's own still reaches the crash handler.

#include <functional>
#include <thread>

namespace pyx {

std::thread StartSignalFreeThread(std::function<void()> body);

}  // namespace pyx
