/*
 * Turns the text that describes a simulated device into a SimDevice, or into a message naming the
 * first bad part. ParseSimDevice walks the comma-separated items from left to right and fills one
 * device as it goes; an input item goes on to InputRule, and delays and the bounce go to Duration.
 * The helpers report failure by returning nullopt with their problem string set, and the first
 * failure ends the parse, so a half-filled device never gets out. No state is kept between calls.
 */
#include "platform/serial/sim_device.h"

#include <algorithm>

namespace pyx {
namespace {

// ASCII's lower case only, whatever the locale (in a Turkish one the lower case of I is not i).
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Takes off spaces and tabs only; text of nothing else comes back empty. The result is a view into
// the caller's characters, so it must not outlive them.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

struct Unit {
  std::string_view name;
  int64_t ns;
};
// Microseconds have three rows because the sign before the s can be either of two UTF-8 byte
// pairs. Lower leaves bytes outside A to Z alone, so both still match here.
constexpr Unit kUnits[] = {{"ns", 1},       {"us", 1'000},       {"\xC2\xB5s", 1'000},
                           {"\xCE\xBCs", 1'000}, {"ms", 1'000'000}, {"s", 1'000'000'000}};

// "120us", "1.5ms", "0": nanoseconds, or nullopt with the problem said.
std::optional<int64_t> Duration(std::string_view text, std::string& problem) {
  const std::string lower = Lower(text);
  size_t digitsEnd = 0;
  while (digitsEnd < lower.size() &&
         ((lower[digitsEnd] >= '0' && lower[digitsEnd] <= '9') || lower[digitsEnd] == '.'))
    ++digitsEnd;
  const std::string number = lower.substr(0, digitsEnd);
  const std::string unitName = lower.substr(digitsEnd);
  const size_t point = number.find('.');
  const std::string whole = number.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
  // A digit is needed on at least one side of a single point: "1.5", ".5" and "5." pass, "." and
  // "1.2.3" do not. With no point the second search starts at 0 and finds none either.
  const bool wellFormed = !number.empty() && number != "." &&
                          number.find('.', point == std::string::npos ? 0 : point + 1) ==
                              std::string::npos;
  if (!wellFormed) {
    problem = Quoted(text) + " is not a duration";
    return std::nullopt;
  }
  const bool zero =
      std::all_of(number.begin(), number.end(), [](char c) { return c == '0' || c == '.'; });
  // Only a zero may stand without a unit, since it is the same length in all of them; "0.0" counts
  // as zero too.
  if (unitName.empty()) {
    if (zero) return 0;
    problem = Quoted(text) + " has no unit (ns, us, ms or s)";
    return std::nullopt;
  }
  // The name must match whole, so a blank between number and unit, as in "1 ms", is refused.
  const Unit* unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                  [&](const Unit& u) { return u.name == unitName; });
  if (unit == std::end(kUnits)) {
    problem = Quoted(text) + " has no unit of time (ns, us, ms or s)";
    return std::nullopt;
  }
  if (whole.size() > 12) {
    problem = Quoted(text) + " is longer than an hour";
    return std::nullopt;
  }
  // In whole nanoseconds: the digits of the fraction taken one by one, none finer than 1 ns.
  int64_t ns = whole.empty() ? 0 : std::stoll(whole) * unit->ns;
  // place is the worth of the last digit taken, and falls tenfold before each new one. For "1.5ms"
  // ns starts at 1'000'000, place drops to 100'000 and the 5 adds 500'000, giving 1'500'000.
  int64_t place = unit->ns;
  for (char digit : fraction) {
    // Zeros past the last whole nanosecond change nothing and are let through: "1.2340us" is 1'234
    // ns, while "1.2345us" is refused at the 5.
    if (digit == '0' && place < 10) continue;
    if (place < 10) {
      problem = Quoted(text) + " is finer than a nanosecond";
      return std::nullopt;
    }
    place /= 10;
    ns += (digit - '0') * place;
  }
  // The limit itself is allowed: "3600s" passes and "3600.1s" does not.
  if (ns > kSimLongestDelayNs) {
    problem = Quoted(text) + " is longer than an hour";
    return std::nullopt;
  }
  return ns;
}

// IN=[!]OUT[+RISE[/FALL]], the "IN=" already read.
std::optional<SimInputRule> InputRule(ModemInput input, std::string_view value,
                                      std::string& problem) {
  SimInputRule rule;
  rule.input = input;
  std::string_view rest = Trimmed(value);
  if (!rest.empty() && rest.front() == '!') {
    rule.inverted = true;
    rest = Trimmed(rest.substr(1));
  }
  // The sign is split off before this, so "!rts+35us/80us" leaves "rts" as the output and
  // "35us/80us" as the delays. Without a plus the whole rest is the output's name.
  const size_t plus = rest.find('+');
  const std::string output = Lower(Trimmed(rest.substr(0, plus)));
  if (output == "rts") {
    rule.follows = ModemOutput::Rts;
  } else if (output == "dtr") {
    rule.follows = ModemOutput::Dtr;
  } else {
    problem = output.empty() ? std::string(NameOf(input)) + " follows no output (rts or dtr)"
                             : Quoted(output) + " is not an output (rts or dtr)";
    return std::nullopt;
  }
  if (plus == std::string_view::npos) return rule;
  const std::string_view delays = rest.substr(plus + 1);
  const size_t slash = delays.find('/');
  const std::optional<int64_t> rise = Duration(Trimmed(delays.substr(0, slash)), problem);
  if (!rise) return std::nullopt;
  // One delay serves both edges until a slash gives the second: "+120us" leaves 120'000 in both,
  // "+35us/80us" ends with 35'000 and 80'000. A plus or slash with nothing after it fails in
  // Duration.
  rule.riseDelayNs = rule.fallDelayNs = *rise;
  if (slash == std::string_view::npos) return rule;
  const std::optional<int64_t> fall = Duration(Trimmed(delays.substr(slash + 1)), problem);
  if (!fall) return std::nullopt;
  rule.fallDelayNs = *fall;
  return rule;
}

}  // namespace

SimDeviceParse ParseSimDevice(std::string_view description) {
  SimDevice device;
  // Flags, not the values, tell a repeat: "bounce=0" is accepted and leaves bounceNs at its
  // default.
  bool loseGiven = false;
  bool bounceGiven = false;
  auto refuse = [](std::string problem) {
    return SimDeviceParse{std::nullopt, std::move(problem)};
  };
  if (Trimmed(description).empty()) return refuse("no device after \"sim:\"");
  size_t start = 0;
  for (;;) {
    const size_t comma = description.find(',', start);
    // On the last item comma is npos and substr stops at the end of the text. After a trailing
    // comma start equals the size, which substr allows, and the empty item is refused below.
    const std::string_view item = Trimmed(description.substr(start, comma - start));
    const size_t equals = item.find('=');
    const std::string key = Lower(Trimmed(item.substr(0, equals)));
    const std::string_view value = equals == std::string_view::npos ? "" : item.substr(equals + 1);
    std::string problem;
    if (item.empty()) return refuse("an empty item between commas");
    if (equals == std::string_view::npos)
      return refuse(Quoted(item) + " is not an item (IN=OUT, lose=N or bounce=D)");
    if (std::optional<ModemInput> input = ModemInputNamed(key)) {
      // SimInputs drives one pin level for each input, so two rules for the same one would contend
      // for it.
      const bool twice = std::any_of(device.inputs.begin(), device.inputs.end(),
                                     [&](const SimInputRule& r) { return r.input == *input; });
      if (twice) return refuse(key + " is given twice");
      std::optional<SimInputRule> rule = InputRule(*input, value, problem);
      if (!rule) return refuse(problem);
      device.inputs.push_back(*rule);
    } else if (key == "lose") {
      const std::string_view n = Trimmed(value);
      auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
      // Checked before stoul, which would take a sign or throw on no digits; nine digits at most
      // also keep the number within uint32_t. Zero is refused because loseEvery 0 means that
      // nothing is lost.
      const bool digits = !n.empty() && n.size() <= 9 && std::all_of(n.begin(), n.end(), isDigit);
      if (loseGiven) return refuse("lose is given twice");
      if (!digits || std::stoul(std::string(n)) == 0)
        return refuse("lose=" + std::string(n) +
                      ": N is a whole number from 1 (every Nth change is lost)");
      device.loseEvery = static_cast<uint32_t>(std::stoul(std::string(n)));
      loseGiven = true;
    } else if (key == "bounce") {
      if (bounceGiven) return refuse("bounce is given twice");
      std::optional<int64_t> bounce = Duration(Trimmed(value), problem);
      if (!bounce) return refuse(problem);
      device.bounceNs = *bounce;
      bounceGiven = true;
    } else {
      return refuse(Quoted(key) + " is not an input (cts, dsr, dcd, ri), lose or bounce");
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // lose and bounce only alter what the inputs do, so "lose=3" alone describes no device.
  if (device.inputs.empty()) return refuse("the device drives no input (cts=rts, for one)");
  return {device, {}};
}

}  // namespace pyx
