#include "platform/linux/linux_platform.h"

#include <cstdlib>

#include "platform/sound/open_speaker.h"

namespace pyx {
namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::optional<std::string> TracePath() {
  std::string path = EnvironmentValue("PYX_TRACE");
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace

LinuxPlatform::LinuxPlatform(const LinuxPlatformOptions& options)
    : bindings_(BindComSlots(ComBindingSources{options.simulate})),
      memory_(bindings_, [this] { return terminal_.KeyboardFlags(); }),
      lines_(bindings_, monotonicClock_, TracePath()),
      speaker_(OpenSpeaker(monotonicClock_, EnvironmentValue("PYX_SOUND"))),
      sound_(*speaker_, clock_),
      context_{console_, keyboard_, memory_, lines_, sound_, clock_, files_, programs_} {}

LinuxPlatform::~LinuxPlatform() = default;

void LinuxPlatform::BeforeHandOver() { CloseSpeaker(*speaker_); }

}  // namespace pyx
