#include "generator/generator_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/services/clock.h"
#include "platform/services/escaped_text.h"

namespace pyx::generator {
namespace {

// glibc's getopt_long rather than a library such as CLI11: seven long options in two small
// mains, GNU behaviour (--opt=value, --opt value, unambiguous abbreviations, "--") for free,
// and no new dependency to build or package.
enum Option : int { kT1 = 1000, kT2, kPort, kCount, kSeconds, kNoScreen, kJson, kHelp, kVersion };

constexpr option kLongOptions[] = {
    {"t1", required_argument, nullptr, kT1},
    {"t2", required_argument, nullptr, kT2},
    {"port", required_argument, nullptr, kPort},
    {"count", required_argument, nullptr, kCount},
    {"seconds", required_argument, nullptr, kSeconds},
    {"no-screen", no_argument, nullptr, kNoScreen},
    {"json", no_argument, nullptr, kJson},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The most periods a run can count: twice this many edges still fit the engine's counters.
constexpr uint64_t kMostPeriods = uint64_t{1} << 62;
// A run limit whose nanoseconds still fit 64 bits, with room to add it to the clock.
constexpr double kMostSeconds = 1e9;

// A whole decimal number from least to most, digits only (no sign, no blanks).
std::optional<uint64_t> WholeNumber(const char* text, uint64_t least, uint64_t most) {
  if (!*text) return std::nullopt;
  uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    if (value > most / 10) return std::nullopt;  // the next digit would pass most
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > most) return std::nullopt;
  }
  if (value < least) return std::nullopt;
  return value;
}

std::optional<int64_t> Seconds(const char* text) {
  if (!*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > kMostSeconds)
    return std::nullopt;
  const auto nanos = static_cast<int64_t>(std::llround(seconds * static_cast<double>(kNanosPerSecond)));
  if (nanos <= 0) return std::nullopt;
  return nanos;
}

// An argument as a refusal quotes it: control characters written out, so it stays one line.
std::string Quoted(const char* text) { return "\"" + Escaped(text) + "\""; }

}  // namespace

GeneratorParameters TrainFromOptions(const GeneratorOptions& options,
                                     const std::array<uint16_t, 4>& slotBaseAddresses) {
  const int port = options.port.value_or(0);
  const uint16_t base = port >= 1 && port <= 4 ? slotBaseAddresses[port - 1] : 0;
  if (base == 0) {
    const std::string slot = std::to_string(port);
    throw UnusableParameters("COM" + slot + " has no line; bind it with PYX_COM" + slot +
                             "=sim or PYX_COM" + slot + "=/dev/<device>, or pick another --port");
  }
  GeneratorParameters parameters;
  parameters.modemControlAddress = static_cast<uint16_t>(base + 4);
  parameters.port = port;
  parameters.t1Us = options.t1Us.value_or(0);
  parameters.t2Us = options.t2Us.value_or(0);
  return parameters;
}

std::string GeneratorHelp() {
  return "usage: tocsa.com [--t1 US --t2 US --port N] [--count N] [--seconds S]\n"
         "                 [--no-screen] [--json] [--help] [--version]\n"
         "\n"
         "Makes a pulse train on a serial port's RTS line: t1 us at +12 V, then t2 us at\n"
         "-12 V, over and over, DTR on. Without --t1, --t2 and --port it reads the parameter\n"
         "file \"file\" in the current folder, as pyx writes it.\n"
         "\n"
         "  --t1 US       pulse duration, 1 to 2146999999 us\n"
         "  --t2 US       inter-pulse time, 1 to 2146999999 us\n"
         "  --port N      the COM slot, 1 to 4, bound as pyx binds it (PYX_COM1..PYX_COM4)\n"
         "  --count N     exactly N periods of t1 then t2, then -12 V and exit 0\n"
         "  --seconds S   stop after S seconds (fractions allowed), then -12 V and exit 0\n"
         "  --no-screen   no full-screen display and no keys; signals stop it; one summary\n"
         "                line on standard output at the end (chosen by itself when\n"
         "                standard output is not a terminal)\n"
         "  --json        the summary as one JSON object (implies --no-screen)\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n"
         "\n"
         "Exit status: 0 done, 1 the line failed, 2 cannot start, 70 internal error,\n"
         "128 + N ended by signal N.\n";
}

ParsedOptions ParseGeneratorOptions(int argc, char* const argv[]) {
  ParsedOptions parsed;
  GeneratorOptions& options = parsed.options;
  options.any = argc > 1;
  auto refuse = [&parsed](std::string line) {
    if (parsed.refusal.empty()) parsed.refusal = std::move(line);
  };
  opterr = 0;  // the refusals below say it in the program's own words
  optind = 0;  // 0, not 1: glibc then starts afresh, as a second parse in one process needs
  for (;;) {
    const int option = getopt_long(argc, argv, ":", kLongOptions, nullptr);
    if (option == -1) break;
    auto halfPeriod = [&](const char* name) -> std::optional<uint32_t> {
      if (auto value = WholeNumber(optarg, 1, kLongestHalfPeriodUs))
        return static_cast<uint32_t>(*value);
      refuse(std::string(name) + " takes a whole number of microseconds from 1 to " +
             std::to_string(kLongestHalfPeriodUs) + ", not " + Quoted(optarg));
      return std::nullopt;
    };
    switch (option) {
      case kT1: options.t1Us = halfPeriod("--t1"); break;
      case kT2: options.t2Us = halfPeriod("--t2"); break;
      case kPort:
        if (auto port = WholeNumber(optarg, 1, 4)) {
          options.port = static_cast<int>(*port);
        } else {
          refuse("--port takes a COM slot from 1 to 4, not " + Quoted(optarg));
        }
        break;
      case kCount:
        if (auto periods = WholeNumber(optarg, 1, kMostPeriods)) {
          options.periods = *periods;
        } else {
          refuse("--count takes a whole number of pulses from 1 up, not " + Quoted(optarg));
        }
        break;
      case kSeconds:
        if (auto nanos = Seconds(optarg)) {
          options.runLimitNs = *nanos;
        } else {
          refuse("--seconds takes a number of seconds above 0 (such as 1 or 0.5), not " +
                 Quoted(optarg));
        }
        break;
      case kNoScreen: options.noScreen = true; break;
      case kJson: options.json = options.noScreen = true; break;
      case kHelp: options.help = true; break;
      case kVersion: options.version = true; break;
      case ':': refuse(Escaped(argv[optind - 1]) + " needs a value; see --help"); break;
      default: {
        // A short option has no argv entry of its own when it comes in a bundle ("-xv").
        const std::string name =
            optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
        refuse("unknown option " + Quoted(name.c_str()) + "; see --help");
        break;
      }
    }
  }
  if (optind < argc) {
    refuse("takes no arguments besides its options (without --t1, --t2 and --port it reads "
           "\"file\"), not " + Quoted(argv[optind]));
  }
  const int given = options.t1Us.has_value() + options.t2Us.has_value() + options.port.has_value();
  if (parsed.refusal.empty() && given != 0 && given != 3) {
    const char* missing = !options.t1Us ? "--t1" : !options.t2Us ? "--t2" : "--port";
    refuse(std::string("--t1, --t2 and --port go together; ") + missing + " is missing");
  }
  return parsed;
}

}  // namespace pyx::generator
