#pragma once
// A small reader of value change dumps (IEEE 1364), strict enough to call a file invalid: every
// command closed by $end, every value for a declared wire, time only going forward.

#include <cstdint>
#include <string>
#include <vector>

namespace pyx::test {

struct VcdSignal {
  std::string scope;  // the scopes it is in, joined by ".": "com1"
  std::string name;   // "rts"
  std::string id;
  int width = 1;
  std::string fullName() const { return scope.empty() ? name : scope + "." + name; }
};

struct VcdChange {
  int64_t time = 0;
  std::string signal;  // full name: "com1.rts"
  std::string value;   // "0", "1", "x", "z", or a vector's bits
  bool operator==(const VcdChange&) const = default;
};

struct VcdFile {
  std::string timescale;  // as written, blanks squeezed: "1 us"
  std::vector<VcdSignal> signals;
  std::vector<VcdChange> changes;  // in the order of the file
  std::vector<int64_t> timestamps;

  bool Has(const std::string& signal) const;
  std::vector<VcdChange> ChangesOf(const std::string& signal) const;
  // The value at that time: the last change at or before it, "x" before the first.
  std::string ValueAt(const std::string& signal, int64_t time) const;
  // The times at which the signal went to value.
  std::vector<int64_t> EdgesTo(const std::string& signal, const std::string& value) const;
  int64_t endTime() const { return timestamps.empty() ? -1 : timestamps.back(); }
  // The time of the last value change, -1 without one.
  int64_t lastChangeTime() const { return changes.empty() ? -1 : changes.back().time; }
};

// Throws std::runtime_error that says what is wrong and where.
VcdFile ParseVcd(const std::string& text);
VcdFile ReadVcdFile(const std::string& path);

}  // namespace pyx::test
