#pragma once
// What the timing thread asks of the system: real-time scheduling, locked memory, fine timer
// slack, and no signals (they belong to the screen's thread).

#include <functional>
#include <thread>

namespace pyx::generator {

class TimingPriority {
 public:
  virtual ~TimingPriority() = default;
  // Puts the calling thread under real-time scheduling, or back under the ordinary one.
  // Returns whether it now runs real-time; without the right it silently stays ordinary.
  virtual bool UseRealTime(bool realTime) = 0;
};

class LinuxTimingPriority : public TimingPriority {
 public:
  bool UseRealTime(bool realTime) override;
};

// Keeps every page of the process in memory when the system allows it, so that no edge waits
// for a page fault; silently nothing otherwise.
void LockMemoryIfAllowed();

// Starts body on a thread that never sees a signal, with the timer slack at 1 ns so that its
// sleeps end when asked rather than up to 50 µs later.
std::thread StartTimingThread(std::function<void()> body);

}  // namespace pyx::generator
