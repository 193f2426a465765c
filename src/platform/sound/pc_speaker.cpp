#include "platform/sound/pc_speaker.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/input.h>
#include <unistd.h>

#include <deque>
#include <system_error>

#include "platform/posix/signal_free_thread.h"

namespace pyx {

std::unique_ptr<PcSpeaker> PcSpeaker::Open(Clock& clock, const std::string& folder) {
  glob_t found{};
  const std::string pattern = folder + "/*pcspkr*";
  if (glob(pattern.c_str(), 0, nullptr, &found) != 0) {
    globfree(&found);
    return nullptr;
  }
  int fd = -1;
  for (size_t i = 0; i < found.gl_pathc && fd < 0; ++i) {
    // Close-on-exec: the generator started in our place must not inherit the speaker.
    fd = open(found.gl_pathv[i], O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  }
  globfree(&found);
  if (fd < 0) return nullptr;
  try {
    std::unique_ptr<PcSpeaker> speaker(new PcSpeaker(clock, fd));
    return speaker;
  } catch (const std::exception&) {
    close(fd);
    return nullptr;
  }
}

PcSpeaker::PcSpeaker(Clock& clock, int fd) : clock_(clock), fd_(fd) {
  // A quiet speaker to begin with; a device that takes no events fails here, before the thread.
  if (!SetTone(0)) throw std::system_error(errno, std::generic_category(), "pcspkr");
  thread_ = StartSignalFreeThread([this] { Run(); });
}

PcSpeaker::~PcSpeaker() {
  Close();
  close(fd_);
}

void PcSpeaker::Close() {
  queue_.Close();
  if (thread_.joinable()) thread_.join();
  SetTone(0);
}

bool PcSpeaker::SetTone(int frequencyHz) {
  if (frequencyHz == soundingHz_) return true;
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = frequencyHz;
  if (write(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) return false;
  soundingHz_ = frequencyHz;
  return true;
}

void PcSpeaker::Run() {
  // The driver keeps a tone sounding until told otherwise: every way out of here ends quiet.
  try {
    std::deque<ToneSegment> pending;
    bool working = true;
    while (working && queue_.WaitForAny()) {
      for (const ToneSegment& tone : queue_.TakeAll()) pending.push_back(tone);
      while (working && !pending.empty()) {
        const ToneSegment tone = pending.front();
        pending.pop_front();
        working = queue_.WaitUntil(clock_, tone.startNs) && SetTone(tone.frequencyHz) &&
                  queue_.WaitUntil(clock_, tone.stopNs);
        for (const ToneSegment& next : queue_.TakeAll()) pending.push_back(next);
        // A tone that follows straight on takes over without a break.
        if (working && (pending.empty() || pending.front().startNs > tone.stopNs)) {
          working = SetTone(0);
        }
      }
    }
  } catch (...) {
    // Out of memory: the sound stops, the program goes on.
  }
  SetTone(0);
  queue_.Close();  // a failed device takes no more tones
}

}  // namespace pyx
