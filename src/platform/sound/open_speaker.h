#pragma once
// Picks the sound device once at start-up: ALSA, the PC speaker input device, or silence.

#include <memory>
#include <string>

#include "platform/services/clock.h"
#include "platform/services/speaker.h"

namespace pyx {

// Where the devices are looked for; tests point these at their own.
struct SoundDevicePlaces {
  std::string alsaPcm = "default";
  std::string pcSpeakerFolder = "/dev/input/by-path";
};

// choice is PYX_SOUND's value: "alsa", "pcspkr", "off", or empty for the first that opens. A
// device that does not open, or any other value, gives silence; nothing is ever printed.
std::unique_ptr<Speaker> OpenSpeaker(Clock& clock, const std::string& choice);
std::unique_ptr<Speaker> OpenSpeaker(Clock& clock, const std::string& choice,
                                     const SoundDevicePlaces& places);

// Silences a speaker that OpenSpeaker gave and lets its device go; later tones are dropped.
// Before another program starts in this one's place: the PC speaker goes on sounding a tone
// until it is told to stop, whoever has the device by then.
void CloseSpeaker(Speaker& speaker);

}  // namespace pyx
