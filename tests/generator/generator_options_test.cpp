// tocsa.com's command line: what each option gives, and the one-line refusals.

#include "generator/generator_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pyx::generator {
namespace {

// Builds the argument vector as main would receive it. The program's name goes in before any
// pointer is taken, because inserting can move the strings and leave earlier data() pointers
// dangling. The words are taken by value, so the caller's row is unchanged and the copies outlive
// the call that reads them.
ParsedOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "tocsa.com");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The null that C and C++ promise at argv[argc]. It is not in the count: "--t1", "5" gives a
  // count of 3 and four entries.
  argv.push_back(nullptr);
  return ParseGeneratorOptions(static_cast<int>(words.size()), argv.data());
}

TEST(GeneratorOptions, NoArgumentsIsTheProgramPyxHandsOverTo) {
  const ParsedOptions parsed = Parse({});
  // An empty refusal means the command line was accepted; the tests below read it the same way.
  EXPECT_EQ(parsed.refusal, "");
  EXPECT_FALSE(parsed.options.any);
  EXPECT_FALSE(parsed.options.describesTrain());
  EXPECT_FALSE(parsed.options.noScreen);
}

TEST(GeneratorOptions, WhatEachOptionGives) {
  // What a row expects. A 0 in t1, t2 or port stands for an option that was not given; it cannot
  // be mistaken for a value, since the parser refuses 0 for all three.
  struct Case {
    std::vector<std::string> words;
    uint32_t t1, t2;
    int port;
    uint64_t periods;
    int64_t runLimitNs;
    bool noScreen, json;
    // Defaulted, so a row that leaves it out expects RTS.
    WaveLine line = WaveLine::Rts;
  };
  // The edges of the ranges are here: 2146999999 microseconds is the longest half period taken,
  // and the longest run, 1000000000 seconds, is 10^18 ns, which still fits a signed 64-bit count.
  // 0.0000000015 s is 1.5 ns and becomes 2. Both --json rows expect noScreen as well. A row with
  // any of --t1, --t2 and --port has all three, as a partial set is refused.
  const Case cases[] = {
      {{"--t1", "1000", "--t2", "500", "--port", "1"}, 1000, 500, 1, 0, 0, false, false},
      {{"--t1=1", "--t2=2146999999", "--port=4"}, 1, 2146999999, 4, 0, 0, false, false},
      {{"--port", "2", "--t2", "7", "--t1", "3", "--count", "50"}, 3, 7, 2, 50, 0, false, false},
      {{"--seconds", "1"}, 0, 0, 0, 0, 1'000'000'000, false, false},
      {{"--seconds", "0.25", "--count", "3"}, 0, 0, 0, 3, 250'000'000, false, false},
      {{"--no-screen"}, 0, 0, 0, 0, 0, true, false},
      {{"--json"}, 0, 0, 0, 0, 0, true, true},
      {{"--no-s", "--co", "9"}, 0, 0, 0, 9, 0, true, false},  // GNU abbreviations
      // Seconds are exact to the nanosecond, whatever a double would make of them.
      {{"--seconds", "0.05"}, 0, 0, 0, 0, 50'000'000, false, false},
      {{"--seconds", ".5"}, 0, 0, 0, 0, 500'000'000, false, false},
      {{"--seconds", "2."}, 0, 0, 0, 0, 2'000'000'000, false, false},
      {{"--seconds", "0.0000000015"}, 0, 0, 0, 0, 2, false, false},  // rounded half up
      {{"--seconds", "1000000000"}, 0, 0, 0, 0, 1'000'000'000'000'000'000, false, false},
      {{"--count", "4611686018427387904"}, 0, 0, 0, uint64_t{1} << 62, 0, false, false},
      {{"--line", "dtr"}, 0, 0, 0, 0, 0, false, false, WaveLine::Dtr},
      {{"--t1", "5", "--line=pair", "--t2", "6", "--port", "3"}, 5, 6, 3, 0, 0, false, false,
       WaveLine::Pair},
      {{"--li", "rts", "--json"}, 0, 0, 0, 0, 0, true, true, WaveLine::Rts},
      {{"--line", "dtr", "--line", "rts"}, 0, 0, 0, 0, 0, false, false, WaveLine::Rts},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = Parse(c.words);
    // front() needs at least one word, so the empty command line has a test of its own. The name
    // shown is the row's first option, not the program's, because Parse worked on a copy.
    SCOPED_TRACE(c.words.front());
    // Stops the whole test at the first refused row, so the fields below are compared only after
    // an accepted parse.
    ASSERT_EQ(parsed.refusal, "");
    const GeneratorOptions& options = parsed.options;
    EXPECT_TRUE(options.any);
    EXPECT_EQ(options.t1Us.value_or(0), c.t1);
    EXPECT_EQ(options.t2Us.value_or(0), c.t2);
    EXPECT_EQ(options.port.value_or(0), c.port);
    EXPECT_EQ(options.periods, c.periods);
    EXPECT_EQ(options.runLimitNs, c.runLimitNs);
    EXPECT_EQ(options.noScreen, c.noScreen);
    EXPECT_EQ(options.json, c.json);
    EXPECT_EQ(options.line, c.line);
  }
}

TEST(GeneratorOptions, TheInputToMeasureAndTheInternalLoop) {
  struct Case {
    std::vector<std::string> words;
    // Kept optional, so that "not given" is compared as a state of its own and not as one of the
    // inputs.
    std::optional<ModemInput> measure;
    bool loopback;
  };
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{"--measure", "cts"}, ModemInput::Cts, false},
      {{"--measure=dsr", "--loopback"}, ModemInput::Dsr, true},
      {{"--measure", "dcd"}, ModemInput::Dcd, false},
      {{"--mea", "ri"}, ModemInput::Ri, false},
      // Allowed alone: the train runs inside the chip, the connector's outputs held off.
      {{"--loopback"}, std::nullopt, true},
      {{"--loop", "--measure", "ri", "--measure", "cts"}, ModemInput::Cts, true},  // the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "nothing" : c.words.front());
    const ParsedOptions parsed = Parse(c.words);
    ASSERT_EQ(parsed.refusal, "");
    EXPECT_EQ(parsed.options.measure, c.measure);
    EXPECT_EQ(parsed.options.loopback, c.loopback);
  }
}

// The texts are compared whole, so a change of wording in the parser must be made here too. The
// last two rows expect no refusal: they mark where abbreviations and a bare "--" stop being
// errors.
TEST(GeneratorOptions, EachRefusalIsOneLineThatSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> words;
    std::string refusal;
  };
  // The middle of a message: a row puts the option before it and the quoted value after it, as in
  // "--t1" + range + "\"0\"". 2147000000 is one past the largest value accepted above.
  const std::string range = " takes a whole number of microseconds from 1 to 2146999999, not ";
  // The limit is 2^62. One more is refused, and so is 99999999999999999999, which is too large
  // even for an unsigned 64-bit number and so must not wrap into the range.
  const std::string count =
      "--count takes a whole number of pulses from 1 to 4611686018427387904, not ";
  // The check against 0 applies after rounding: 0.0000000004 s is 0.4 ns, which rounds to 0 and is
  // refused, with the value quoted as it was typed.
  const std::string seconds =
      "--seconds takes a number of seconds above 0 (such as 1 or 0.5), not ";
  const Case cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\"; see --help"},
      {{"-x"}, "unknown option \"-x\"; see --help"},
      {{"file"}, "takes no arguments besides its options (without --t1, --t2 and --port it "
                 "reads \"file\"), not \"file\""},
      {{"--t1", "1000", "--port", "1"}, "--t1, --t2 and --port go together; --t2 is missing"},
      {{"--t2", "1000", "--port", "1"}, "--t1, --t2 and --port go together; --t1 is missing"},
      {{"--t1", "1", "--t2", "1"}, "--t1, --t2 and --port go together; --port is missing"},
      {{"--t1", "0", "--t2", "5", "--port", "1"}, "--t1" + range + "\"0\""},
      {{"--t1", "2147000000", "--t2", "5", "--port", "1"}, "--t1" + range + "\"2147000000\""},
      {{"--t1", "5", "--t2", "-5", "--port", "1"}, "--t2" + range + "\"-5\""},
      {{"--t1", "1e3", "--t2", "5", "--port", "1"}, "--t1" + range + "\"1e3\""},
      {{"--t1", "5", "--t2", "5", "--port", "5"}, "--port takes a COM slot from 1 to 4, not \"5\""},
      {{"--t1", "5", "--t2", "5", "--port", "0"}, "--port takes a COM slot from 1 to 4, not \"0\""},
      {{"--count", "0"}, count + "\"0\""},
      {{"--count", "4611686018427387905"}, count + "\"4611686018427387905\""},
      {{"--count", "99999999999999999999"}, count + "\"99999999999999999999\""},
      {{"--seconds", "0"}, seconds + "\"0\""},
      {{"--seconds", "0.0000000004"}, seconds + "\"0.0000000004\""},  // 0 ns
      {{"--seconds", "1000000000.1"}, seconds + "\"1000000000.1\""},
      {{"--seconds", "nan"}, seconds + "\"nan\""},
      {{"--seconds", "1s"}, seconds + "\"1s\""},
      // One reader of numbers for every option: what --t1 refuses, --seconds refuses too.
      {{"--t1", " 5", "--t2", "5", "--port", "1"}, "--t1" + range + "\" 5\""},
      {{"--seconds", " 0.05"}, seconds + "\" 0.05\""},
      {{"--seconds", "0x1p-4"}, seconds + "\"0x1p-4\""},
      {{"--seconds", "1e-3"}, seconds + "\"1e-3\""},
      {{"--seconds", "+1"}, seconds + "\"+1\""},
      {{"--seconds", "."}, seconds + "\".\""},
      {{"--seconds", "inf"}, seconds + "\"inf\""},
      {{"--line", "cts"}, "--line takes rts, dtr or pair, not \"cts\""},
      {{"--line", "RTS"}, "--line takes rts, dtr or pair, not \"RTS\""},
      {{"--line="}, "--line takes rts, dtr or pair, not \"\""},
      {{"--line", "dtr\n"}, "--line takes rts, dtr or pair, not \"dtr\\n\""},
      {{"--line"}, "--line needs a value; see --help"},
      {{"--count"}, "--count needs a value; see --help"},
      {{"--co"}, "--count needs a value; see --help"},
      // A flag given a value is named, as the option it is.
      {{"--json=yes"}, "--json takes no value, not \"yes\"; see --help"},
      {{"--no-screen=1"}, "--no-screen takes no value, not \"1\"; see --help"},
      {{"--help=x"}, "--help takes no value, not \"x\"; see --help"},
      {{"--vers=1"}, "--version takes no value, not \"1\"; see --help"},
      // An abbreviation that fits more than one option.
      {{"--t", "5"}, "ambiguous option \"--t\" (--t1 or --t2); see --help"},
      {{"--t=5"}, "ambiguous option \"--t\" (--t1 or --t2); see --help"},
      {{"--measure", "rts"}, "--measure takes an input: cts, dsr, dcd or ri, not \"rts\""},
      {{"--measure", "CTS"}, "--measure takes an input: cts, dsr, dcd or ri, not \"CTS\""},
      {{"--measure"}, "--measure needs a value; see --help"},
      {{"--loopback=1"}, "--loopback takes no value, not \"1\"; see --help"},
      {{"--n", "--j"}, ""},   // each fits one option only
      {{"--"}, ""},  // only the end of the options
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    const ParsedOptions parsed = Parse(c.words);
    EXPECT_EQ(parsed.refusal, c.refusal);
    // A value can carry a line break of its own, as "dtr\n" does; the refusal has to show it as a
    // backslash and an n to stay on one line.
    EXPECT_EQ(parsed.refusal.find('\n'), std::string::npos);
  }
}

// The slot's number picks its base, counted from 1, and the train is given the modem control
// register, 4 above that base: port 3 takes the third entry, 0x3E8, and expects 0x3EC. A base of 0
// marks a slot without a line.
TEST(GeneratorOptions, TheTrainGoesOnTheSlotAsItIsBound) {
  const std::array<uint16_t, 4> bases = {0x3F8, 0, 0x3E8, 0};
  GeneratorOptions options;
  options.t1Us = 1000;
  options.t2Us = 500;
  options.port = 3;
  EXPECT_EQ(TrainFromOptions(options, bases), (GeneratorParameters{0x3EC, 3, 1000, 500}));
  options.port = 2;
  // Written out instead of using EXPECT_THROW because the message is checked too. ADD_FAILURE is
  // reached only if nothing was thrown for port 2, whose base is 0.
  try {
    TrainFromOptions(options, bases);
    ADD_FAILURE() << "COM2 has no line";
  } catch (const UnusableParameters& refusal) {
    EXPECT_STREQ(refusal.what(),
                 "COM2 has no line; bind it with PYX_COM2=sim or PYX_COM2=/dev/<device>, or "
                 "pick another --port");
  }
}

}  // namespace
}  // namespace pyx::generator
