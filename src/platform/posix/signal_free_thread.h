#pragma once
// Threads that never take a signal: the sound device's feeder, the generator's timing and trace
// threads. Signals from the terminal (Ctrl+C, a resize) and the terminating ones go to the main
// loop's thread; a fault of the thread's own still reaches the crash handler.

#include <functional>
#include <new>
#include <thread>

namespace pyx {

// A thread that the system cannot start for want of memory (its stack) or of another
// process slot: reported as memory running out, as a failed allocation is.
struct ThreadUnavailable : std::bad_alloc {
  const char* what() const noexcept override {
    return "no memory left for a thread's stack (or no process slot left for a thread)";
  }
};

// Raises ThreadUnavailable where the system cannot start one.
std::thread StartSignalFreeThread(std::function<void()> body);

}  // namespace pyx
