#pragma once
// Picks the sound device once at start-up: ALSA, the PC speaker input device, or silence.

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/speaker.h"

namespace pyx {

// choice is PYX_SOUND's value: "alsa", "pcspkr", "off", or empty for the first that opens.
std::unique_ptr<Speaker> OpenSpeaker(Clock& clock, const std::string& choice);

}  // namespace pyx
