#pragma once
// The summary tocsa.com prints at the end of a run without its screen, read back strictly: the
// line's name=value words and the flat JSON object, field by field in the order written. The
// values are kept as text: fields may hold words (realtime=refused, "memory_locked":true), and
// a check asks only for the ones it needs.

#include <map>
#include <string>
#include <vector>

namespace pyx::test {

struct Summary {
  std::vector<std::string> names;             // in the order written
  std::map<std::string, std::string> values;  // as written; a JSON string without its quotes

  void Add(const std::string& name, const std::string& value);  // throws on a second one
  // The field as a number; throws when it is missing or not a number.
  double at(const std::string& name) const;
  // The field as written; throws when it is missing.
  const std::string& word(const std::string& name) const;
};

// "pulses=50 edges=100 ... realtime=yes": name=value pairs, blanks between them. Throws
// std::runtime_error on anything else.
Summary ParseSummaryLine(const std::string& line);

// A flat JSON object, strictly: {"name":value,...}, each value a number, true, false, null or a
// string without escapes, or one level of such an object within, whose fields are named
// "object.name" ("measurement.polarity"). Throws std::runtime_error on anything else.
Summary ParseFlatJson(const std::string& text);

// Whether it begins with the fields every summary begins with (pulses, edges, missed, p50_us,
// p99_us, max_us, seconds), in that order; fields added after them are the summary's own.
bool BeginsWithTheSummaryFields(const Summary& summary);

}  // namespace pyx::test
