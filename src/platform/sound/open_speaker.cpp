#include "platform/sound/open_speaker.h"

namespace pyx {

std::unique_ptr<Speaker> OpenSpeaker(Clock&, const std::string&) {
  return std::make_unique<SilentSpeaker>();
}

}  // namespace pyx
