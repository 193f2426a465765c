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
      programs_(options.installedProgramFolder) {
  MonotonicClock::RequestFineTimerSlack();
}

LinuxPlatform::~LinuxPlatform() = default;

Context LinuxPlatform::ContextWith(Sound& sound) {
  return Context{console_, keyboard_, memory_, lines_, sound, clock_, files_, programs_};
}

void LinuxPlatform::BeforeHandOver() {
  CloseSpeaker(*speaker_);
  lines_.PrepareHandOver();  // execv runs no destructor: the trace is completed here
  // The generator is started without arguments and binds the slots afresh: a simulated slot
  // goes on in its variable, or the generator would look for the real ports instead.
  for (size_t slot = 0; slot < bindings_.slots.size(); ++slot) {
    if (bindings_.slots[slot].kind == ComSlot::Kind::Sim) setenv(kComVariables[slot], "sim", 1);
  }
}

}  // namespace pyx
