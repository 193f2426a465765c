#include "support/summary_reader.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace pyx::test {
namespace {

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

}  // namespace

std::map<std::string, double> ParseSummaryLine(const std::string& line,
                                               std::map<std::string, std::string>* words) {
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

std::map<std::string, double> ParseFlatJson(const std::string& text,
                                            std::map<std::string, std::string>* words) {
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

}  // namespace pyx::test
