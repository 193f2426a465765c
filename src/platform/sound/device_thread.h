#pragma once
// The thread that feeds a sound device.

#include <functional>
#include <thread>

namespace pyx {

// Signals from the terminal (Ctrl+C, a resize) go to the main loop's thread, not to this one;
// faults still reach the crash handler.
std::thread StartDeviceThread(std::function<void()> body);

}  // namespace pyx
