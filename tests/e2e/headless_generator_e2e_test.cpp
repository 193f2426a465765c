// tocsa.com run from a script: no terminal, the train on the command line, the summary on
// standard output, and the line's changes in the trace of a simulated line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// tocsa.com as a script starts it: standard output and error to files, no terminal.
class Script {
 public:
  Script(const TempFolder& folder, std::vector<std::string> arguments,
         std::vector<std::pair<std::string, std::string>> environment)
      : out_(folder / "out.txt"), err_(folder / "err.txt") {
    arguments.insert(arguments.begin(), TOCSA_BINARY);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int nothing = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || nothing < 0 || chdir(folder.path().c_str()) != 0) _exit(126);
      dup2(nothing, 0);
      dup2(out, 1);
      dup2(err, 2);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Script() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The wait status, or nullopt if it still runs after the (generous) deadline.
  std::optional<int> Wait(std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return status_;
  }
  void Signal(int signal) const { kill(pid_, signal); }
  std::string out() const { return ReadText(out_); }
  std::string err() const { return ReadText(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

int ExitCode(const std::optional<int>& status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A value as the figures' maps hold it: a number, or for a word (yes, no, refused) not one.
double NumberOrNan(const std::string& value) {
  size_t used = 0;
  try {
    const double number = std::stod(value, &used);
    if (used == value.size()) return number;
  } catch (const std::invalid_argument&) {
  }
  return std::nan("");
}

// "pulses=50 edges=100 ... realtime=yes" as a map of numbers (the words' entries are NaN);
// words, when given, gets every value as it was written.
std::map<std::string, double> ParseSummaryLine(const std::string& line,
                                               std::map<std::string, std::string>* words = nullptr) {
  std::map<std::string, double> fields;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) throw std::runtime_error("not name=value: " + word);
    fields[word.substr(0, equals)] = NumberOrNan(word.substr(equals + 1));
    if (words) (*words)[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return fields;
}

// A flat JSON object, strictly: {"name":value,...} where a value is a number, true, false or a
// string without escapes. true and false are 1 and 0, a string NaN; words, when given, gets
// every value as it was written (a string without its quotes).
std::map<std::string, double> ParseFlatJson(const std::string& text,
                                            std::map<std::string, std::string>* words = nullptr) {
  std::map<std::string, double> fields;
  size_t at = 0;
  auto expect = [&](char c) {
    if (at >= text.size() || text[at] != c)
      throw std::runtime_error(std::string("expected '") + c + "' at " + std::to_string(at));
    ++at;
  };
  expect('{');
  for (bool first = true; at < text.size() && text[at] != '}'; first = false) {
    if (!first) expect(',');
    expect('"');
    const size_t close = text.find('"', at);
    if (close == std::string::npos) throw std::runtime_error("unclosed name");
    const std::string name = text.substr(at, close - at);
    at = close + 1;
    expect(':');
    std::string value;
    if (text.compare(at, 4, "true") == 0 || text.compare(at, 5, "false") == 0) {
      value = text[at] == 't' ? "true" : "false";
      fields[name] = text[at] == 't' ? 1 : 0;
      at += value.size();
    } else if (at < text.size() && text[at] == '"') {
      const size_t end = text.find('"', at + 1);
      if (end == std::string::npos) throw std::runtime_error("unclosed string");
      value = text.substr(at + 1, end - at - 1);
      fields[name] = std::nan("");
      at = end + 1;
    } else {
      size_t used = 0;
      fields[name] = std::stod(text.substr(at), &used);
      value = text.substr(at, used);
      at += used;
    }
    if (words) (*words)[name] = value;
  }
  expect('}');
  if (at != text.size()) throw std::runtime_error("text after the object");
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class HeadlessGenerator : public ::testing::Test {
 protected:
  std::vector<std::pair<std::string, std::string>> SimulatedCom1() const {
    return {{"PYX_COM1", "sim"}, {"PYX_COM2", "none"}, {"PYX_TRACE", trace()}};
  }
  std::string trace() const { return folder / "trace.vcd"; }
  bool LineTouched() const {
    if (access(trace().c_str(), F_OK) != 0) return false;
    return !ReadVcdFile(trace()).ChangesOf("com1.rts").empty();
  }
  // The summary against the trace: the same pulses and edges, the line low at the end.
  void ExpectAgreesWithTrace(const std::map<std::string, double>& summary, uint64_t t1Us,
                             uint64_t t2Us) {
    const VcdFile vcd = ReadVcdFile(trace());
    const std::vector<VcdChange> rts = vcd.ChangesOf("com1.rts");
    ASSERT_FALSE(rts.empty());
    const auto edges = static_cast<uint64_t>(summary.at("edges"));
    const auto missed = static_cast<uint64_t>(summary.at("missed"));
    const auto rising = static_cast<double>(vcd.EdgesTo("com1.rts", "1").size());
    // The pulses are those on the line, whatever the machine did.
    EXPECT_EQ(summary.at("pulses"), rising);
    if (missed == 0) {
      // After an odd number of edges the line was at +12 V, and the end is one change more.
      EXPECT_EQ(edges + edges % 2, rts.size());
    } else {
      // A busy machine (the sanitizers) made the engine give edges up: a write after a missed
      // edge may find the line at the level it wants already, and the trace has no change.
      EXPECT_LE(rts.size(), edges + 1);
      EXPECT_GE(rts.size() + missed, edges);
    }
    EXPECT_EQ(rts.back().value, "0") << "-12 V at the end";
    EXPECT_EQ(vcd.ChangesOf("com1.dtr").back().value, "1");
    EXPECT_LE(summary.at("p50_us"), summary.at("p99_us"));
    EXPECT_LE(summary.at("p99_us"), summary.at("max_us"));
    // The trace ends when the run did (the engine's end, not when the summary was printed),
    // from the same first edge as the summary's seconds.
    EXPECT_NEAR(static_cast<double>(vcd.endTime() - rts.front().time), summary.at("seconds") * 1e6,
                2);
    // Every edge's error is in the figures unless the ring dropped its record.
    EXPECT_EQ(summary.at("percentiles_over") + summary.at("dropped"), summary.at("edges"));
    // The run goes from the first edge to the end, which is after the last change: a whole t2
    // after it when a count ended the run, up to a period otherwise (a rise whose pulse would
    // not be over by the end is not made). A loose agreement check.
    const double lastChangeS = static_cast<double>(rts.back().time - rts.front().time) / 1e6;
    EXPECT_GE(summary.at("seconds"), lastChangeS - 0.002);
    EXPECT_LE(summary.at("seconds"),
              lastChangeS + static_cast<double>(t1Us + t2Us) / 1e6 + 0.002);
  }

  TempFolder folder;
};

TEST_F(HeadlessGenerator, ACountMakesExactlyThatManyPulsesAndEndsLow) {
  Script run(folder, {"--t1", "1000", "--t2", "500", "--port", "1", "--count", "50"},
             SimulatedCom1());
  const auto status = run.Wait();
  ASSERT_EQ(ExitCode(status), 0) << run.err();
  EXPECT_EQ(run.err(), "");
  const std::vector<std::string> lines = Lines(run.out());
  ASSERT_EQ(lines.size(), 1u) << run.out();
  const auto summary = ParseSummaryLine(lines[0]);
  EXPECT_EQ(summary.at("pulses"), 50);
  // A busy machine may give an edge up; the count is still exact, with a pulse made afterwards.
  if (summary.at("missed") == 0) {
    EXPECT_EQ(summary.at("edges"), 100);
  }
  EXPECT_EQ(ReadVcdFile(trace()).EdgesTo("com1.rts", "1").size(), 50u);
  ExpectAgreesWithTrace(summary, 1000, 500);
}

TEST_F(HeadlessGenerator, SecondsEndTheRunAfterAboutThatLongWithTheSummaryAsJson) {
  Script run(folder, {"--t1", "1000", "--t2", "500", "--port", "1", "--seconds", "1", "--json"},
             SimulatedCom1());
  const auto status = run.Wait();
  ASSERT_EQ(ExitCode(status), 0) << run.err();
  const std::vector<std::string> lines = Lines(run.out());
  ASSERT_EQ(lines.size(), 1u) << run.out();
  std::map<std::string, std::string> words;
  const auto summary = ParseFlatJson(lines[0], &words);
  EXPECT_EQ(summary.size(), 15u);
  // What the system gave the timing thread, in words a script can test.
  EXPECT_TRUE(words.at("realtime") == "yes" || words.at("realtime") == "no" ||
              words.at("realtime") == "refused")
      << lines[0];
  EXPECT_TRUE(words.at("memory_locked") == "true" || words.at("memory_locked") == "false");
  EXPECT_GE(summary.at("cpus"), 1);
  EXPECT_EQ(words.at("line_follows"), "true");
  EXPECT_EQ(words.at("final_write"), "done");
  // Generous: a loaded machine may start late, never end much before the second.
  EXPECT_GE(summary.at("seconds"), 0.9);
  EXPECT_LE(summary.at("seconds"), 1.1);
  EXPECT_GT(summary.at("pulses"), 0);
  ExpectAgreesWithTrace(summary, 1000, 500);
}

// The parameter file still works with options: a count on pyx's description.
TEST_F(HeadlessGenerator, WithoutTheTrainOnTheCommandLineItReadsTheParameterFile) {
  std::ofstream(folder / "file", std::ios::binary)
      << std::string("\xFC\x03\x64\x00\x00\x00\x32\x00\x00\x00", 10);  // 100 / 50 µs, COM1
  Script run(folder, {"--count", "7", "--no-screen"}, SimulatedCom1());
  ASSERT_EQ(ExitCode(run.Wait()), 0) << run.err();
  const auto summary = ParseSummaryLine(Lines(run.out()).at(0));
  EXPECT_EQ(summary.at("pulses"), 7);
  ExpectAgreesWithTrace(summary, 100, 50);
}

TEST_F(HeadlessGenerator, SigtermStopsItAsEscDoesWith143AndASummary) {
  Script run(folder, {"--t1", "1000", "--t2", "500", "--port", "1"}, SimulatedCom1());
  // Some edges in the trace first (a deadline, not a timing check).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto rtsChanges = [this] {
    try {
      return ReadVcdFile(trace()).ChangesOf("com1.rts").size();
    } catch (const std::exception&) {
      return size_t{0};
    }
  };
  while (rtsChanges() < 10 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run.Signal(SIGTERM);
  const auto status = run.Wait();
  ASSERT_EQ(ExitCode(status), 143) << run.err();
  const std::vector<std::string> lines = Lines(run.out());
  ASSERT_EQ(lines.size(), 1u) << run.out();
  const auto summary = ParseSummaryLine(lines[0]);
  EXPECT_GE(summary.at("edges"), 10);
  ExpectAgreesWithTrace(summary, 1000, 500);
}

// 100 ms halves and a limit of 810 ms: the rise due at 802 ms would be cut short by the end, so
// it is not made. Which edges are written follows from the schedule alone, not from how late
// they come, so the count is the same on any machine.
TEST_F(HeadlessGenerator, SecondsEndWithWholePulsesOnly) {
  Script run(folder, {"--t1", "100000", "--t2", "100000", "--port", "1", "--seconds", "0.81"},
             SimulatedCom1());
  ASSERT_EQ(ExitCode(run.Wait()), 0) << run.err();
  const auto summary = ParseSummaryLine(Lines(run.out()).at(0));
  EXPECT_EQ(summary.at("pulses"), 4);
  EXPECT_EQ(ReadVcdFile(trace()).EdgesTo("com1.rts", "1").size(), 4u);
  ExpectAgreesWithTrace(summary, 100000, 100000);
}

// The simulated line fails from its 52nd write on (a fall, with the line at +12 V): the run
// ends with 1, the final write is tried and refused, and the run's time is up to that failure.
TEST_F(HeadlessGenerator, ALineThatFailsEndsWithItsTimeAndTheFinalWriteTried) {
  std::vector<std::pair<std::string, std::string>> environment = SimulatedCom1();
  environment.emplace_back("PYX_SIM_FAIL_AFTER", "51");
  Script run(folder, {"--t1", "1000", "--t2", "500", "--port", "1", "--count", "100", "--json"},
             environment);
  ASSERT_EQ(ExitCode(run.Wait()), 1) << run.err();
  std::map<std::string, std::string> words;
  const auto summary = ParseFlatJson(Lines(run.out()).at(0), &words);
  EXPECT_EQ(summary.at("edges"), 51);
  EXPECT_EQ(words.at("final_write"), "failed");
  const VcdFile vcd = ReadVcdFile(trace());
  const std::vector<VcdChange> rts = vcd.ChangesOf("com1.rts");
  ASSERT_FALSE(rts.empty());
  EXPECT_GE(summary.at("seconds") * 1e6, static_cast<double>(rts.back().time - rts.front().time));
  EXPECT_NE(run.err().find("the line on COM1 failed"), std::string::npos) << run.err();
}

// A line whose driver never returns from a write: the simulated one from its second write on,
// so that whenever SIGTERM comes after the first, the timing thread is held (at the latest in
// the final write). SIGTERM still ends the run, with the summary and a whole trace, and says
// that the final write was skipped.
TEST_F(HeadlessGenerator, SigtermEndsARunWhoseLineHoldsTheTimingThread) {
  std::vector<std::pair<std::string, std::string>> environment = SimulatedCom1();
  environment.emplace_back("PYX_SIM_HANG_AFTER", "1");
  Script run(folder, {"--t1", "1000", "--t2", "1000", "--port", "1", "--seconds", "600"},
             environment);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LineTouched() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(LineTouched());
  run.Signal(SIGTERM);
  ASSERT_EQ(ExitCode(run.Wait()), 143) << "still running: the stop waited for the driver";
  std::map<std::string, std::string> words;
  const auto summary = ParseSummaryLine(Lines(run.out()).at(0), &words);
  EXPECT_EQ(summary.at("edges"), 1);
  EXPECT_EQ(words.at("final_write"), "skipped");
  EXPECT_NE(run.err().find("the line on COM1 did not answer within 50 ms of the stop"),
            std::string::npos)
      << run.err();
  EXPECT_EQ(ReadVcdFile(trace()).ChangesOf("com1.rts").size(), 1u) << "a whole trace";
}

TEST_F(HeadlessGenerator, EachRefusalIsOneLineOnStderrAndStatus2WithTheLineUntouched) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {"a bad option", {"--frequency", "5"}, "tocsa.com: unknown option \"--frequency\"; see --help"},
      {"no --t2", {"--t1", "1000", "--port", "1"},
       "tocsa.com: --t1, --t2 and --port go together; --t2 is missing"},
      {"t1 = 0", {"--t1", "0", "--t2", "500", "--port", "1"},
       "tocsa.com: --t1 takes a whole number of microseconds from 1 to 2146999999, not \"0\""},
      {"port 5", {"--t1", "1000", "--t2", "500", "--port", "5"},
       "tocsa.com: --port takes a COM slot from 1 to 4, not \"5\""},
      {"an unbound port", {"--t1", "1000", "--t2", "500", "--port", "2"},
       "tocsa.com: COM2 has no line; bind it with PYX_COM2=sim or PYX_COM2=/dev/<device>, or "
       "pick another --port"},
      {"no parameter file", {"--count", "3"},
       "tocsa.com: there is no parameter file \"file\" in this folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script run(folder, c.arguments, SimulatedCom1());
    EXPECT_EQ(ExitCode(run.Wait()), 2);
    const std::vector<std::string> lines = Lines(run.err());
    ASSERT_EQ(lines.size(), 1u) << run.err();
    EXPECT_EQ(lines[0].rfind(c.says, 0), 0u) << lines[0];
    EXPECT_EQ(run.out(), "");
    EXPECT_FALSE(LineTouched()) << "the line is not touched";
  }
}

TEST_F(HeadlessGenerator, HelpAndVersionGoToStandardOutput) {
  Script help(folder, {"--help"}, {});
  ASSERT_EQ(ExitCode(help.Wait()), 0);
  EXPECT_EQ(help.out().rfind("usage: tocsa.com [--t1 US --t2 US --port N]", 0), 0u) << help.out();
  Script version(folder, {"--version"}, {});
  ASSERT_EQ(ExitCode(version.Wait()), 0);
  EXPECT_EQ(version.out(), std::string("tocsa.com ") + PYX_VERSION_FOR_TESTS + "\n");
}

}  // namespace
}  // namespace pyx::test
