/*
 * Tries ALSA first and the PC speaker second, and falls back to a SilentSpeaker, so the caller
 * gets a speaker object rather than null.
 */
#include "platform/sound/open_speaker.h"

#include <algorithm>
#include <cctype>

#include "platform/sound/alsa_speaker.h"
#include "platform/sound/pc_speaker.h"

namespace pyx {

std::unique_ptr<Speaker> OpenSpeaker(Clock& clock, const std::string& choice) {
  return OpenSpeaker(clock, choice, SoundDevicePlaces{});
}

std::unique_ptr<Speaker> OpenSpeaker(Clock& clock, const std::string& choice,
                                     const SoundDevicePlaces& places) {
  std::string device = choice;
  std::transform(device.begin(), device.end(), device.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::unique_ptr<Speaker> speaker;
  if (device.empty() || device == "alsa") speaker = AlsaSpeaker::Open(clock, places.alsaPcm);
  // Only an empty choice can reach both devices: "alsa" that fails to open ends in silence, not on
  // the PC speaker.
  if (!speaker && (device.empty() || device == "pcspkr")) {
    speaker = PcSpeaker::Open(clock, places.pcSpeakerFolder);
  }
  if (!speaker) speaker = std::make_unique<SilentSpeaker>();
  return speaker;
}

void CloseSpeaker(Speaker& speaker) {
  // A SilentSpeaker matches neither cast and has nothing to close.
  if (auto* alsa = dynamic_cast<AlsaSpeaker*>(&speaker)) alsa->Close();
  if (auto* pcSpeaker = dynamic_cast<PcSpeaker*>(&speaker)) pcSpeaker->Close();
}

}  // namespace pyx
