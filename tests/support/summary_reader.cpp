/*
 * Turns a printed run summary back into named text values, from a line of words or from a JSON
 * object. Both parsers cut the text into pairs and hand each to Add, which keeps the order in one
 * member and the lookup in the other. Text becomes a number only when a caller asks for it, and
 * what cannot be read ends in an exception.
 */
#include "support/summary_reader.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace pyx::test {
namespace {

// strtod must stop at the very end: "12.5" passes, "12us" stops at the "u" and fails. The empty
// text needs its own test, because there the start is also the end.
bool IsNumber(const std::string& text) {
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

const std::vector<std::string> kSummaryFields = {"pulses", "edges",  "missed", "p50_us",
                                                 "p99_us", "max_us", "seconds"};

}  // namespace

void Summary::Add(const std::string& name, const std::string& value) {
  // emplace refuses a name it already holds, and the throw comes before names grows, so both
  // members keep the same fields.
  if (!values.emplace(name, value).second) throw std::runtime_error("two fields " + name);
  names.push_back(name);
}

const std::string& Summary::word(const std::string& name) const {
  const auto field = values.find(name);
  if (field == values.end()) throw std::runtime_error("no field " + name + " in the summary");
  return field->second;
}

double Summary::at(const std::string& name) const {
  const std::string& value = word(name);
  if (!IsNumber(value)) throw std::runtime_error(name + " is not a number: " + value);
  return std::stod(value);
}

Summary ParseSummaryLine(const std::string& line) {
  Summary summary;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    const size_t equals = word.find('=');
    // Refuses "word", "=5" and "pulses=". Only the first '=' divides, so "a=b=c" gives a the value
    // "b=c".
    if (equals == std::string::npos || equals == 0 || equals + 1 == word.size())
      throw std::runtime_error("not name=value: " + word);
    summary.Add(word.substr(0, equals), word.substr(equals + 1));
  }
  return summary;
}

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
    // npos is the largest size_t, so a text without any backslash passes this comparison.
    if (close == std::string::npos || text.find('\\', at) < close) throw fail("a bad string");
    const std::string word = text.substr(at, close - at);
    at = close + 1;
    return word;
  };
  // One level of objects within: their fields named object.field.
  std::string prefix;
  expect('{');
  // Only a '}' outside an inner object ends the loop. {"a":{"b":1},"c":2} gives a.b and c: the
  // inner '}' clears the prefix, and the next field then needs its comma.
  for (bool first = true; at < text.size() && (text[at] != '}' || !prefix.empty());) {
    if (text[at] == '}') {
      ++at;
      prefix.clear();
      first = false;
      continue;
    }
    if (!first) expect(',');
    first = false;
    const std::string name = prefix + quoted();
    expect(':');
    std::string value;
    // A '{' inside an inner object does not come in here; it is read as a bare value below and
    // refused.
    if (at < text.size() && text[at] == '{' && prefix.empty()) {
      ++at;
      prefix = name + ".";
      first = true;
      continue;
    }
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

bool BeginsWithTheSummaryFields(const Summary& summary) {
  return summary.names.size() >= kSummaryFields.size() &&
         std::equal(kSummaryFields.begin(), kSummaryFields.end(), summary.names.begin());
}

}  // namespace pyx::test
