// pyx: the square-wave source on a serial port. Builds the real platform and runs the program.

#include <cstdio>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "shell/program.h"

int main(int argc, char** argv) {
  pyx::LinuxPlatformOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--simulate") == 0) options.simulate = true;
  }
  pyx::LinuxPlatform platform(options);
  pyx::ProgramOutcome outcome = pyx::RunPyx(platform.context());
  platform.terminal().Restore();
  return outcome.exitStatus;
}
