// tocsa.com run from a script: no terminal, the train on the command line, the summary on
// standard output, and the line's changes in the trace of a simulated line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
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
    started_ = std::chrono::steady_clock::now();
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
  std::optional<int> Wait(std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = std::chrono::steady_clock::now();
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
  // From before the start to after the end, once Wait has seen it end: the whole run of the
  // program lies within it, however busy the machine.
  double secondsRun() const { return std::chrono::duration<double>(ended_ - started_).count(); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point started_, ended_;
};

int ExitCode(const std::optional<int>& status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

bool IsNumber(const std::string& text) {
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

// A run's summary, line or JSON, field by field in the order written. Its values are kept as
// text: fields added after these may hold words, and a check asks only for the ones it needs.
struct Summary {
  std::vector<std::string> names;
  std::map<std::string, std::string> values;

  void Add(const std::string& name, const std::string& value) {
    if (!values.emplace(name, value).second) throw std::runtime_error("two fields " + name);
    names.push_back(name);
  }
  double at(const std::string& name) const {
    const auto field = values.find(name);
    if (field == values.end()) throw std::runtime_error("no field " + name + " in the summary");
    if (!IsNumber(field->second)) throw std::runtime_error(name + " is not a number");
    return std::stod(field->second);
  }
};

// The fields every summary begins with, in this order.
const std::vector<std::string> kSummaryFields = {"pulses", "edges",  "missed", "p50_us",
                                                 "p99_us", "max_us", "seconds"};

bool BeginsWithTheSummaryFields(const Summary& summary) {
  return summary.names.size() >= kSummaryFields.size() &&
         std::equal(kSummaryFields.begin(), kSummaryFields.end(), summary.names.begin());
}

// "pulses=50 edges=100 ...": name=value pairs, one blank apart.
Summary ParseSummaryLine(const std::string& line) {
  Summary summary;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == word.size())
      throw std::runtime_error("not name=value: " + word);
    summary.Add(word.substr(0, equals), word.substr(equals + 1));
  }
  return summary;
}

// A flat JSON object, strictly: {"name":value,...}, each value a number, true, false, null or
// a string without escapes.
Summary ParseFlatJson(const std::string& text) {
  Summary summary;
  size_t at = 0;
  auto fail = [&](const std::string& what) {
    return std::runtime_error(what + " at " + std::to_string(at) + " of " + text);
  };
  auto expect = [&](char c) {
    if (at >= text.size() || text[at] != c) throw fail(std::string("expected '") + c + "'");
    ++at;
  };
  auto quoted = [&] {
    expect('"');
    const size_t close = text.find('"', at);
    if (close == std::string::npos || text.find('\\', at) < close) throw fail("a bad string");
    const std::string word = text.substr(at, close - at);
    at = close + 1;
    return word;
  };
  expect('{');
  for (bool first = true; at < text.size() && text[at] != '}'; first = false) {
    if (!first) expect(',');
    const std::string name = quoted();
    expect(':');
    std::string value;
    if (at < text.size() && text[at] == '"') {
      value = quoted();
    } else {
      const size_t end = text.find_first_of(",}", at);
      if (end == std::string::npos) throw fail("no end of the value");
      value = text.substr(at, end - at);
      const bool word = value == "true" || value == "false" || value == "null";
      if (!word && !IsNumber(value)) throw fail("a bad value \"" + value + "\"");
      at = end;
    }
    summary.Add(name, value);
  }
  expect('}');
  if (at != text.size()) throw fail("text after the object");
  return summary;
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
  // The summary against the trace, as they agree on any machine however busy: the pulses are
  // those on the line; an edge written changes the line unless an edge given up before it
  // (missed) left the line at its level already; the line ends at -12 V; and the run, from its
  // first edge to its end, lies within the trace and within the life of the process.
  void ExpectAgreesWithTrace(const Summary& summary, double processSeconds) {
    const VcdFile vcd = ReadVcdFile(trace());
    const std::vector<VcdChange> rts = vcd.ChangesOf("com1.rts");
    ASSERT_FALSE(rts.empty());
    const auto edges = static_cast<uint64_t>(summary.at("edges"));
    const auto missed = static_cast<uint64_t>(summary.at("missed"));
    const auto rising = static_cast<double>(vcd.EdgesTo("com1.rts", "1").size());
    EXPECT_EQ(summary.at("pulses"), rising);
    if (missed == 0) {
      // After an odd number of edges the line was at +12 V, and the end is one change more.
      EXPECT_EQ(edges + edges % 2, rts.size());
    } else {
      // A write after a missed edge may find the line at the level it wants already, and the
      // trace has no change.
      EXPECT_LE(rts.size(), edges + 1);
      EXPECT_GE(rts.size() + missed, edges);
    }
    EXPECT_EQ(rts.back().value, "0") << "-12 V at the end";
    EXPECT_EQ(vcd.ChangesOf("com1.dtr").back().value, "1");
    EXPECT_LE(summary.at("p50_us"), summary.at("p99_us"));
    EXPECT_LE(summary.at("p99_us"), summary.at("max_us"));
    // The trace begins at the first change and ends after the last, once the run is over; the
    // summary's time is rounded to the microsecond, the trace's cut to it.
    EXPECT_GT(summary.at("seconds"), 0);
    EXPECT_LE(summary.at("seconds") * 1e6, static_cast<double>(vcd.endTime()) + 2);
    EXPECT_LE(summary.at("seconds"), processSeconds);
  }
  // A run of a count of pulses: exactly that many on the line. Each edge the machine made the
  // engine give up may take an edge from the 2 a pulse, or add one where a pulse cut short is
  // made again.
  void ExpectCountedRun(const Summary& summary, uint64_t pulses) {
    EXPECT_EQ(summary.at("pulses"), static_cast<double>(pulses));
    EXPECT_EQ(ReadVcdFile(trace()).EdgesTo("com1.rts", "1").size(), pulses);
    const double edges = summary.at("edges");
    const double missed = summary.at("missed");
    EXPECT_LE(std::abs(edges - 2.0 * static_cast<double>(pulses)), missed)
        << "edges: " << edges << ", missed: " << missed;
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
  const Summary summary = ParseSummaryLine(lines[0]);
  EXPECT_TRUE(BeginsWithTheSummaryFields(summary)) << lines[0];
  ExpectCountedRun(summary, 50);
  ExpectAgreesWithTrace(summary, run.secondsRun());
}

TEST_F(HeadlessGenerator, SecondsEndTheRunOnceThatLongIsOverWithTheSummaryAsJson) {
  Script run(folder, {"--t1", "1000", "--t2", "500", "--port", "1", "--seconds", "1", "--json"},
             SimulatedCom1());
  const auto status = run.Wait();
  ASSERT_EQ(ExitCode(status), 0) << run.err();
  const std::vector<std::string> lines = Lines(run.out());
  ASSERT_EQ(lines.size(), 1u) << run.out();
  const Summary summary = ParseFlatJson(lines[0]);
  EXPECT_TRUE(BeginsWithTheSummaryFields(summary)) << lines[0];
  // The second counts from the engine's start, inside the process's life; how much later than
  // the second a busy machine ends it is no matter for a test.
  EXPECT_GE(run.secondsRun(), 1.0);
  EXPECT_GT(summary.at("pulses"), 0);
  ExpectAgreesWithTrace(summary, run.secondsRun());
}

// The parameter file still works with options: a count on pyx's description.
TEST_F(HeadlessGenerator, WithoutTheTrainOnTheCommandLineItReadsTheParameterFile) {
  std::ofstream(folder / "file", std::ios::binary)
      << std::string("\xFC\x03\x64\x00\x00\x00\x32\x00\x00\x00", 10);  // 100 / 50 µs, COM1
  Script run(folder, {"--count", "7", "--no-screen"}, SimulatedCom1());
  ASSERT_EQ(ExitCode(run.Wait()), 0) << run.err();
  const Summary summary = ParseSummaryLine(Lines(run.out()).at(0));
  ExpectCountedRun(summary, 7);
  ExpectAgreesWithTrace(summary, run.secondsRun());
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
  const Summary summary = ParseSummaryLine(lines[0]);
  EXPECT_GE(summary.at("edges"), 10);
  ExpectAgreesWithTrace(summary, run.secondsRun());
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
