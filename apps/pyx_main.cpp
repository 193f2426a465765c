// pyx: the square-wave source on a serial port. Builds the real platform and runs the program.

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "sound_cues/sound_cues.h"
#include "pulse_train/parameter_file.h"
#include "platform/linux/linux_platform.h"
#include "platform/posix/installed_programs.h"
#include "platform/posix/standard_streams.h"
#include "ports/port_list.h"
#include "platform/services/escaped_text.h"
#include "platform/services/signal_exit.h"
#include "shell/failure_notes.h"
#include "shell/program.h"

namespace {

constexpr const char* kUsage = "usage: pyx [--simulate] [--ports] [--help] [--version]\n";
constexpr const char* kHelp =
    "PYX turns a PC serial port into a square-wave source, in an 80x25 colour terminal.\n"
    "\n"
    "  --simulate     bind COM1 to COM4 to simulated lines (no port is touched)\n"
    "  --ports        list the four COM slots as they are bound, and exit\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Without --simulate, PYX_COM1 to PYX_COM4 bind a slot to a device path, to \"sim\" or to\n"
    "\"none\"; when none of them is set, the serial ports are found in sysfs. \"sim:DEVICE\" puts\n"
    "a simulated device under test on the line (sim:cts=rts+120us: CTS follows RTS 120 us\n"
    "later); see man pyx.\n";

// Exit statuses: 2 for a bad command line (as getopt users do), 70 (EX_SOFTWARE) for a bug,
// 128 + the signal for an end by signal, as the shell reports it.
constexpr int kUsageStatus = 2;
constexpr int kInternalErrorStatus = 70;
constexpr int kStartFailureStatus = 1;
constexpr int kExecFailureStatus = 127;  // as a shell reports a program it could not run

// The text on standard output: 0, or one line on stderr and kOutputFailedStatus.
int Print(const std::string& text) {
  const int failure = pyx::WriteStandardOutput(text);
  if (failure == 0) return 0;
  pyx::WriteStandardError(std::string("pyx: cannot write to standard output: ") +
                          std::strerror(failure) + "\n");
  return pyx::kOutputFailedStatus;
}

// Too little memory is the user's to mend, not a fault of the program's. Within a run the
// status row says "Out of memory !"; before and after it, this line does.
void SayOutOfMemory() {
  std::fputs("pyx: out of memory; close other programs or raise the limit on its memory "
             "(ulimit -v), then start pyx again\n", stderr);
}

int Run(pyx::LinuxPlatform& platform) {
  // The speaker timeline, on the platform's sound device and clock.
  pyx::SoundCues sound(platform.speaker(), platform.clock());
  pyx::Context context = platform.ContextWith(sound);
  // What the status row could not say, said in the shell (a hand-over leaves it unsaid: the
  // terminal is the generator's then).
  pyx::FailureNotes notes;
  auto giveTerminalBack = [&] {
    platform.terminal().Restore();
    std::fputs(notes.Lines("pyx").c_str(), stderr);
  };
  try {
    pyx::ProgramOutcome outcome = pyx::RunPyx(context, notes);
    if (outcome.kind == pyx::ProgramOutcome::Kind::HandOver) {
      platform.BeforeHandOver();
      platform.terminal().ReleaseForHandOver();
      platform.programStarter().StartInPlace(outcome.program);
      // Still here: execv failed. Give the terminal back so that the reason can be read.
      giveTerminalBack();
      std::fprintf(stderr, "pyx: %s\n", platform.programStarter().startFailure().c_str());
      return kExecFailureStatus;
    }
    giveTerminalBack();
    return outcome.exitStatus;
  } catch (const pyx::SignalExit& signal) {
    giveTerminalBack();
    return 128 + signal.signalNumber;
  } catch (const std::bad_alloc&) {
    platform.terminal().Restore();
    SayOutOfMemory();
    return kStartFailureStatus;
  } catch (const std::exception& failure) {
    giveTerminalBack();
    std::fprintf(stderr, "pyx: internal error: %s\n", failure.what());
    return kInternalErrorStatus;
  } catch (...) {
    giveTerminalBack();
    std::fprintf(stderr, "pyx: internal error: an unexpected exception left the program\n");
    return kInternalErrorStatus;
  }
}

}  // namespace

int main(int argc, char** argv) {
  pyx::TakeClosedStandardDescriptors();
  pyx::LinuxPlatformOptions options;
  bool listPorts = false;
  // A hand-written loop rather than getopt_long: four flags, no values, and the messages
  // are pyx's own.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--simulate") {
      options.simulate = true;
    } else if (argument == "--ports") {
      listPorts = true;
    } else if (argument == "--help" || argument == "-h") {
      return Print(std::string(kUsage) + kHelp);
    } else if (argument == "--version" || argument == "-V") {
      return Print(std::string("pyx ") + PYX_VERSION + "\n");
    } else {
      std::fprintf(stderr, "pyx: unknown argument \"%s\"\n%s", pyx::Escaped(argument).c_str(),
                   kUsage);
      return kUsageStatus;
    }
  }
  if (listPorts) {
    // Discovery reads sysfs only; no port is opened.
    try {
      pyx::ComBindingSources sources;
      sources.simulate = options.simulate;
      sources.environment = pyx::Environment::Process();
      return Print(pyx::ListComSlots(sources));
    } catch (const pyx::BadComBinding& refusal) {
      std::fprintf(stderr, "pyx: %s\n", refusal.what());
      return kStartFailureStatus;
    }
  }
  // The path the install gave pyx, fixed when it was built: only pyx run from there looks
  // for the generator installed beside it.
  options.installedProgramFolder = pyx::InstalledProgramFolder(PYX_INSTALLED_PYX);
  // The generator reads the parameter file pyx wrote through the descriptor pyx leaves open.
  options.passedOnFile = pyx::kParameterFileName;
  options.passedOnFileVariable = pyx::kParameterFileHandOverVariable;
  std::optional<pyx::LinuxPlatform> platform;
  try {
    platform.emplace(options);
  } catch (const std::bad_alloc&) {
    SayOutOfMemory();
    return kStartFailureStatus;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "pyx: %s\n", failure.what());
    return kStartFailureStatus;
  }
  return Run(*platform);
}
