#include "platform/linux/linux_platform.h"

#include "platform/sound/open_speaker.h"

namespace pyx {
namespace {

ComBindingSources SourcesOf(bool simulate, const Environment& environment) {
  ComBindingSources sources;
  sources.simulate = simulate;
  sources.environment = environment;
  return sources;
}

std::optional<PassedOnFile> PassedOnOf(const LinuxPlatformOptions& options,
                                       const Environment& environment) {
  if (options.passedOnFile.empty()) return std::nullopt;
  return PassedOnFile{options.passedOnFile, options.passedOnFileVariable, environment};
}

}  // namespace

LinuxPlatform::LinuxPlatform(const LinuxPlatformOptions& options)
    : environment_(Environment::Process()),
      bindings_(BindComSlots(SourcesOf(options.simulate, environment_))),
      memory_(bindings_, [this] { return terminal_.KeyboardFlags(); }),
      lines_(bindings_, monotonicClock_, TracePath(environment_),
             SerialLineOptions{environment_, nullptr}),
      speaker_(OpenSpeaker(monotonicClock_, environment_.get("PYX_SOUND").value_or(""))),
      files_(".", {}, PassedOnOf(options, environment_)),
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
  // goes on in its variable (with its device under test), or the generator would look for the
  // real ports instead.
  for (size_t slot = 0; slot < bindings_.slots.size(); ++slot) {
    if (bindings_.slots[slot].kind == ComSlot::Kind::Sim)
      environment_.set(kComVariables[slot], BindingValue(bindings_.slots[slot]));
  }
}

}  // namespace pyx
