#include "generator/generator_options.h"

#include <getopt.h>

#include <string_view>
#include <vector>

#include "platform/services/clock.h"
#include "platform/services/escaped_text.h"
#include "platform/services/port_addresses.h"

namespace pyx::generator {
namespace {

// glibc's getopt_long rather than a library such as CLI11: a dozen long options in two small
// mains, GNU behaviour (--opt=value, --opt value, unambiguous abbreviations, "--") for free,
// and no new dependency to build or package.
enum Option : int {
  kT1 = 1000, kT2, kPort, kLine, kCount, kSeconds, kMeasure, kLoopback, kNoScreen, kJson, kHelp,
  kVersion
};

constexpr option kLongOptions[] = {
    {"t1", required_argument, nullptr, kT1},
    {"t2", required_argument, nullptr, kT2},
    {"port", required_argument, nullptr, kPort},
    {"line", required_argument, nullptr, kLine},
    {"count", required_argument, nullptr, kCount},
    {"seconds", required_argument, nullptr, kSeconds},
    {"measure", required_argument, nullptr, kMeasure},
    {"loopback", no_argument, nullptr, kLoopback},
    {"no-screen", no_argument, nullptr, kNoScreen},
    {"json", no_argument, nullptr, kJson},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The most periods a run can count: twice this many edges still fit the engine's counters.
constexpr uint64_t kMostPeriods = uint64_t{1} << 62;
// A run limit whose nanoseconds still fit 64 bits, with room to add it to the clock.
constexpr uint64_t kMostSeconds = 1'000'000'000;

// A number as every option takes it: decimal digits, and where a fraction is allowed a point
// with digits on either side of it. No sign, blank, exponent or hexadecimal: what one option
// refuses, every other refuses too. The fraction is kept in nanoseconds, rounded half up.
struct DecimalNumber {
  uint64_t whole = 0;
  uint64_t billionths = 0;  // 0 to 1e9 (1e9 when the fraction rounds up to a whole)
};

std::optional<DecimalNumber> ReadDecimal(const char* text, bool fractionAllowed, uint64_t most) {
  DecimalNumber number;
  const char* c = text;
  bool digits = false;
  for (; *c >= '0' && *c <= '9'; ++c) {
    if (number.whole > most / 10) return std::nullopt;  // the next digit would pass most
    number.whole = number.whole * 10 + static_cast<uint64_t>(*c - '0');
    if (number.whole > most) return std::nullopt;
    digits = true;
  }
  if (*c == '.' && fractionAllowed) {
    int place = 0;  // the digit's place after the point, from 1
    for (++c; *c >= '0' && *c <= '9'; ++c) {
      const uint64_t digit = static_cast<uint64_t>(*c - '0');
      if (++place <= 9) number.billionths = number.billionths * 10 + digit;
      if (place == 10 && digit >= 5) ++number.billionths;
      digits = true;
    }
    for (; place < 9; ++place) number.billionths *= 10;
  }
  if (!digits || *c != '\0') return std::nullopt;
  return number;
}

// A whole number from least to most.
std::optional<uint64_t> WholeNumber(const char* text, uint64_t least, uint64_t most) {
  const std::optional<DecimalNumber> number = ReadDecimal(text, false, most);
  if (!number || number->whole < least) return std::nullopt;
  return number->whole;
}

// Seconds above 0 and up to kMostSeconds, as nanoseconds.
std::optional<int64_t> Seconds(const char* text) {
  const std::optional<DecimalNumber> number = ReadDecimal(text, true, kMostSeconds);
  if (!number) return std::nullopt;
  constexpr auto kNanos = static_cast<uint64_t>(kNanosPerSecond);
  const uint64_t nanos = number->whole * kNanos + number->billionths;
  if (nanos == 0 || nanos > kMostSeconds * kNanos) return std::nullopt;
  return static_cast<int64_t>(nanos);
}

// An argument as a refusal quotes it: control characters written out, so it stays one line.
std::string Quoted(const char* text) { return "\"" + Escaped(text) + "\""; }

// The option's own name, from what getopt_long gives back for it.
std::string NameOf(int option) {
  for (const ::option* known = kLongOptions; known->name; ++known)
    if (known->val == option) return std::string("--") + known->name;
  return "-" + std::string(1, static_cast<char>(option));
}

// Why getopt_long refused the word: a flag given a value, an abbreviation of more than one
// option, or no option at all. Its optopt is the option's value for the first and 0 for the
// others, so the long options that the word abbreviates are looked for here.
std::string WhyRefused(const char* word, int optopt) {
  const std::string_view text = word;
  if (optopt >= kT1) {
    const size_t equals = text.find('=');
    const std::string value(equals == std::string_view::npos ? "" : text.substr(equals + 1));
    return NameOf(optopt) + " takes no value, not " + Quoted(value.c_str()) + "; see --help";
  }
  // A short option has no argv entry of its own when it comes in a bundle ("-xv").
  if (optopt != 0) return "unknown option " + Quoted(NameOf(optopt).c_str()) + "; see --help";
  if (text.rfind("--", 0) == 0) {
    const std::string_view abbreviation = text.substr(2, text.find('=') - 2);
    std::vector<std::string> candidates;
    for (const ::option* known = kLongOptions; known->name; ++known)
      if (std::string_view(known->name).rfind(abbreviation, 0) == 0)
        candidates.push_back(std::string("--") + known->name);
    if (!abbreviation.empty() && candidates.size() > 1) {
      std::string list;
      for (size_t i = 0; i < candidates.size(); ++i)
        list += (i == 0 ? "" : i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
      return "ambiguous option " + Quoted(("--" + std::string(abbreviation)).c_str()) + " (" +
             list + "); see --help";
    }
  }
  return "unknown option " + Quoted(word) + "; see --help";
}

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
  parameters.modemControlAddress = ModemControlAddress(base);
  parameters.port = port;
  parameters.t1Us = options.t1Us.value_or(0);
  parameters.t2Us = options.t2Us.value_or(0);
  return parameters;
}

std::string GeneratorHelp() {
  return "usage: tocsa.com [--t1 US --t2 US --port N] [--line rts|dtr|pair] [--count N]\n"
         "                 [--seconds S] [--measure INPUT] [--loopback] [--no-screen]\n"
         "                 [--json] [--help] [--version]\n"
         "\n"
         "Makes a pulse train on a serial port's RTS line: t1 us at +12 V, then t2 us at\n"
         "-12 V, over and over, DTR on. Without --t1, --t2 and --port it reads the parameter\n"
         "file \"file\" in the current folder, as pyx writes it.\n"
         "\n"
         "  --t1 US       pulse duration, 1 to 2146999999 us\n"
         "  --t2 US       inter-pulse time, 1 to 2146999999 us\n"
         "  --port N      the COM slot, 1 to 4, bound as pyx binds it (PYX_COM1..PYX_COM4)\n"
         "  --line L      the output that carries the train: rts (the default; DTR on), dtr\n"
         "                (RTS on) or pair (RTS, and DTR its inverse); it ends at -12 V\n"
         "  --count N     exactly N periods of t1 then t2, then -12 V and exit 0\n"
         "  --seconds S   stop after S seconds (a fraction such as 0.5 allowed), then -12 V\n"
         "                and exit 0\n"
         "  --measure IN  time what comes back on the input IN (cts, dsr, dcd or ri): the\n"
         "                delay after each rising and falling edge, the edges that did\n"
         "                not come back, extra changes, the polarity and the resolution\n"
         "  --loopback    the UART's internal loop: RTS comes back as CTS and DTR as DSR\n"
         "                inside the chip, the connector's outputs held off (UARTs only)\n"
         "  --no-screen   no full-screen display and no keys; signals stop it; one summary\n"
         "                line on standard output at the end (chosen by itself when\n"
         "                standard output is not a terminal)\n"
         "  --json        the summary as one JSON object (implies --no-screen)\n"
         "  -h, --help    show this help and exit\n"
         "  -V, --version show the version and exit\n"
         "\n"
         "Exit status: 0 done, 1 the line failed, 2 cannot start, 3 done but the trace\n"
         "lost changes, 4 the output could not be written, 70 internal error,\n"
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
    const int option = getopt_long(argc, argv, ":hV", kLongOptions, nullptr);
    if (option == -1) break;
    auto halfPeriod = [&](const char* name) -> std::optional<uint32_t> {
      if (auto value = WholeNumber(optarg, kShortestTimeUs, kLongestTimeUs))
        return static_cast<uint32_t>(*value);
      refuse(std::string(name) + " takes a whole number of microseconds from " +
             std::to_string(kShortestTimeUs) + " to " + std::to_string(kLongestTimeUs) +
             ", not " + Quoted(optarg));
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
      case kLine:
        if (auto line = WaveLineNamed(optarg)) {
          options.line = *line;
        } else {
          refuse("--line takes rts, dtr or pair, not " + Quoted(optarg));
        }
        break;
      case kCount:
        if (auto periods = WholeNumber(optarg, 1, kMostPeriods)) {
          options.periods = *periods;
        } else {
          refuse("--count takes a whole number of pulses from 1 to " +
                 std::to_string(kMostPeriods) + ", not " + Quoted(optarg));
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
      case kMeasure:
        if (auto input = ModemInputNamed(optarg)) {
          options.measure = *input;
        } else {
          refuse("--measure takes an input: cts, dsr, dcd or ri, not " + Quoted(optarg));
        }
        break;
      case kLoopback: options.loopback = true; break;
      case kNoScreen: options.noScreen = true; break;
      case kJson: options.json = options.noScreen = true; break;
      case 'h':
      case kHelp: options.help = true; break;
      case 'V':
      case kVersion: options.version = true; break;
      case ':': refuse(NameOf(optopt) + " needs a value; see --help"); break;
      default: refuse(WhyRefused(argv[optind - 1], optopt)); break;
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
