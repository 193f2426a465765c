// pyx: the square-wave source on a serial port. Builds the real platform and runs the program.

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include "platform/linux/linux_platform.h"
#include "platform/escaped_text.h"
#include "platform/signal_exit.h"
#include "shell/program.h"

namespace {

constexpr const char* kUsage = "usage: pyx [--simulate] [--help] [--version]\n";
constexpr const char* kHelp =
    "PYX turns a PC serial port into a square-wave source, in an 80x25 colour terminal.\n"
    "\n"
    "  --simulate  bind COM1 to COM4 to simulated lines (no port is touched)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Without --simulate, PYX_COM1 to PYX_COM4 bind a slot to a device path, to \"sim\" or to\n"
    "\"none\"; when none of them is set, the serial ports are found in sysfs.\n";

// Exit statuses: 2 for a bad command line (as getopt users do), 70 (EX_SOFTWARE) for a bug,
// 128 + the signal for an end by signal, as the shell reports it.
constexpr int kUsageStatus = 2;
constexpr int kInternalErrorStatus = 70;
constexpr int kStartFailureStatus = 1;
constexpr int kExecFailureStatus = 127;  // as a shell reports a program it could not run

int Run(pyx::LinuxPlatform& platform) {
  try {
    pyx::ProgramOutcome outcome = pyx::RunPyx(platform.context());
    if (outcome.kind == pyx::ProgramOutcome::Kind::HandOver) {
      platform.BeforeHandOver();
      platform.terminal().ReleaseForHandOver();
      platform.programStarter().StartInPlace(outcome.program);
      // Still here: execv failed. Give the terminal back so that the reason can be read.
      platform.terminal().Restore();
      std::fprintf(stderr, "pyx: %s\n", platform.programStarter().startFailure().c_str());
      return kExecFailureStatus;
    }
    platform.terminal().Restore();
    return outcome.exitStatus;
  } catch (const pyx::SignalExit& signal) {
    platform.terminal().Restore();
    return 128 + signal.signalNumber;
  } catch (const std::exception& failure) {
    platform.terminal().Restore();
    std::fprintf(stderr, "pyx: internal error: %s\n", failure.what());
    return kInternalErrorStatus;
  } catch (...) {
    platform.terminal().Restore();
    std::fprintf(stderr, "pyx: internal error: an unexpected exception left the program\n");
    return kInternalErrorStatus;
  }
}

}  // namespace

int main(int argc, char** argv) {
  pyx::LinuxPlatformOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--simulate") {
      options.simulate = true;
    } else if (argument == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (argument == "--version") {
      std::printf("pyx %s\n", PYX_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "pyx: unknown argument \"%s\"\n%s", pyx::Escaped(argument).c_str(),
                   kUsage);
      return kUsageStatus;
    }
  }
  std::optional<pyx::LinuxPlatform> platform;
  try {
    platform.emplace(options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "pyx: %s\n", failure.what());
    return kStartFailureStatus;
  }
  return Run(*platform);
}
