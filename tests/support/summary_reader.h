#pragma once
// The summary tocsa.com prints at the end of a run without its screen, read back strictly: the
// line's name=value words and the flat JSON object.

#include <map>
#include <string>

namespace pyx::test {

// "pulses=50 edges=100 ... realtime=yes" as a map of numbers (the words' entries are NaN);
// words, when given, gets every value as it was written. Throws on a word without "=".
std::map<std::string, double> ParseSummaryLine(const std::string& line,
                                               std::map<std::string, std::string>* words = nullptr);

// A flat JSON object, strictly: {"name":value,...} where a value is a number, true, false or a
// string without escapes. true and false are 1 and 0, a string NaN; words, when given, gets
// every value as it was written (a string without its quotes). Throws std::runtime_error on
// anything else.
std::map<std::string, double> ParseFlatJson(const std::string& text,
                                            std::map<std::string, std::string>* words = nullptr);

}  // namespace pyx::test
