/*
 * Reads a value change dump into signals, changes and timestamps, and answers questions about
 * them. Tokens hands out the words between blanks and counts them for the error messages. ParseVcd
 * first takes the header, filling a map from id to full name, and then the body, where that map
 * turns the id of each change into the name stored with it. The queries walk the changes in file
 * order and compare full names, so they rely on time only going forward.
 */
#include "support/vcd_reader.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace pyx::test {
namespace {

class Tokens {
 public:
  explicit Tokens(const std::string& text) : stream_(text) {}
  bool Next(std::string& token) {
    if (!(stream_ >> token)) return false;
    ++count_;
    return true;
  }
  std::string Require(const char* what) {
    std::string token;
    if (!Next(token)) Fail(std::string("file ends where ") + what + " should be");
    return token;
  }
  // The words up to $end, which it takes.
  std::vector<std::string> UntilEnd(const std::string& command) {
    std::vector<std::string> words;
    for (std::string token; Next(token);) {
      if (token == "$end") return words;
      // A word beginning with '$' is taken as the next command, which means the current one was
      // left open; this holds for the text of a $comment too.
      if (token[0] == '$') Fail(command + " is not closed by $end before " + token);
      words.push_back(token);
    }
    Fail(command + " is not closed by $end");
  }
  // The count is that of the last token taken, starting at 1, so the message points to where the
  // trouble was noticed.
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("VCD token " + std::to_string(count_) + ": " + what);
  }

 private:
  std::istringstream stream_;
  size_t count_ = 0;
};

bool IsScalarValue(char c) {
  return c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z';
}

}  // namespace

VcdFile ParseVcd(const std::string& text) {
  VcdFile file;
  Tokens tokens(text);
  std::vector<std::string> scopes;
  std::map<std::string, std::string> names;  // id -> full name
  bool definitionsEnded = false;
  std::string token;
  while (!definitionsEnded && tokens.Next(token)) {
    if (token == "$date" || token == "$version" || token == "$comment") {
      tokens.UntilEnd(token);
    } else if (token == "$timescale") {
      std::vector<std::string> words = tokens.UntilEnd(token);
      // "1" and "us" are joined to "1 us", while a single word "1us" stays as it is.
      for (const std::string& word : words) file.timescale += (file.timescale.empty() ? "" : " ") + word;
    } else if (token == "$scope") {
      std::vector<std::string> words = tokens.UntilEnd(token);
      if (words.size() != 2) tokens.Fail("$scope needs a type and a name");
      scopes.push_back(words[1]);
    } else if (token == "$upscope") {
      if (!tokens.UntilEnd(token).empty()) tokens.Fail("$upscope takes nothing");
      if (scopes.empty()) tokens.Fail("$upscope outside any scope");
      scopes.pop_back();
    } else if (token == "$var") {
      std::vector<std::string> words = tokens.UntilEnd(token);
      // Words after the fourth, such as a bit range, are accepted and not kept.
      if (words.size() < 4) tokens.Fail("$var needs type, width, id and name");
      VcdSignal signal;
      // Scopes top and com1 give "top.com1", so a wire rts within has the full name
      // "top.com1.rts".
      for (size_t i = 0; i < scopes.size(); ++i) signal.scope += (i ? "." : "") + scopes[i];
      signal.width = std::stoi(words[1]);
      signal.id = words[2];
      signal.name = words[3];
      if (names.count(signal.id)) tokens.Fail("id " + signal.id + " declared twice");
      names[signal.id] = signal.fullName();
      file.signals.push_back(signal);
    } else if (token == "$enddefinitions") {
      tokens.UntilEnd(token);
      if (!scopes.empty()) tokens.Fail("$enddefinitions inside scope " + scopes.back());
      definitionsEnded = true;
    } else {
      tokens.Fail("unexpected " + token + " in the header");
    }
  }
  if (!definitionsEnded) tokens.Fail("no $enddefinitions");

  // A flag of its own, since now is 0 from the start: a first #0 must pass, and a second #0 must
  // fail.
  bool haveTime = false;
  int64_t now = 0;
  auto change = [&](const std::string& id, const std::string& value) {
    auto found = names.find(id);
    if (found == names.end()) tokens.Fail("value for undeclared id " + id);
    if (!haveTime) tokens.Fail("value change before the first timestamp");
    file.changes.push_back({now, found->second, value});
  };
  while (tokens.Next(token)) {
    if (token[0] == '#') {
      const int64_t time = std::stoll(token.substr(1));
      if (haveTime && time <= now) tokens.Fail("time " + token + " does not go forward");
      haveTime = true;
      now = time;
      file.timestamps.push_back(time);
    } else if (token == "$dumpvars" || token == "$dumpall" || token == "$dumpon" ||
               token == "$dumpoff" || token == "$end") {
      // The values inside these blocks read like any others.
    } else if (token == "$comment") {
      tokens.UntilEnd(token);
    } else if (token[0] == 'b' || token[0] == 'B' || token[0] == 'r' || token[0] == 'R') {
      // "b1010 !" stores "1010" for id "!". Require reads into a string of its own, so token still
      // holds the value whichever argument is evaluated first.
      change(tokens.Require("the id of a vector value"), token.substr(1));
    } else if (IsScalarValue(token[0]) && token.size() > 1) {
      // The id follows without a blank: "X!" stores "x" for id "!". Lower case makes it equal to
      // the "x" the queries start from.
      std::string value(1, static_cast<char>(std::tolower(token[0])));
      change(token.substr(1), value);
    } else {
      tokens.Fail("unexpected " + token + " in the body");
    }
  }
  return file;
}

VcdFile ReadVcdFile(const std::string& path) {
  std::ifstream stream(path);
  if (!stream) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << stream.rdbuf();
  return ParseVcd(text.str());
}

bool VcdFile::Has(const std::string& signal) const {
  for (const VcdSignal& declared : signals)
    if (declared.fullName() == signal) return true;
  return false;
}

std::vector<VcdChange> VcdFile::ChangesOf(const std::string& signal) const {
  std::vector<VcdChange> found;
  for (const VcdChange& change : changes)
    if (change.signal == signal) found.push_back(change);
  return found;
}

std::string VcdFile::ValueAt(const std::string& signal, int64_t time) const {
  // The last match wins: with 0 at time 10 and 1 at time 20, time 15 gives "0" and time 20 gives
  // "1". A name that was not declared gives "x" as well.
  std::string value = "x";
  for (const VcdChange& change : changes)
    if (change.signal == signal && change.time <= time) value = change.value;
  return value;
}

std::vector<int64_t> VcdFile::EdgesTo(const std::string& signal, const std::string& value) const {
  std::vector<int64_t> times;
  // Starting from "x" makes a first change to "1" count as an edge. The values 0, 1, 1, 0, 1 at
  // times 0, 5, 7, 9, 12 give 5 and 12 for "1": the repeat at 7 is no edge.
  std::string last = "x";
  for (const VcdChange& change : changes) {
    if (change.signal != signal) continue;
    if (change.value == value && last != value) times.push_back(change.time);
    last = change.value;
  }
  return times;
}

}  // namespace pyx::test
