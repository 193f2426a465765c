/*
 * Binds the COM slots on construction, then builds the terminal and the serial lines on request
 * inside optionals.
 */
#include "platform/linux/generator_platform.h"

namespace pyx {
namespace {

ComBindingSources SourcesIn(const Environment& environment) {
  ComBindingSources sources;
  sources.environment = environment;
  return sources;
}

}  // namespace

GeneratorPlatform::GeneratorPlatform()
    : environment_(Environment::Process()), bindings_(BindComSlots(SourcesIn(environment_))) {}

Terminal& GeneratorPlatform::OpenTerminal() { return terminal_.emplace(); }

// A second call destroys the earlier lines before building new ones, so references from the first
// call end there.
SerialLines& GeneratorPlatform::OpenLines(std::array<bool, 4> watchedInputs) {
  return lines_.emplace(bindings_, clock_, tracePath(),
                        SerialLineOptions{environment_, nullptr, watchedInputs});
}

void GeneratorPlatform::RestoreTerminal() {
  if (terminal_) terminal_->Restore();
}

}  // namespace pyx
