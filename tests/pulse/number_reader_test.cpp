#include "pulse/number_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace pyx {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct NumberCase {
  std::string text;
  double value;
};

TEST(ReadNumber, ReadsAsMuchOfTheTextAsFormsANumber) {
  const NumberCase cases[] = {
      {"", 0},
      {"1000", 1000},
      {"12X", 12},
      {"12E1", 120},
      {"12e1", 120},
      {"1D3", 1000},
      {"1d3", 1000},
      {"1E3", 1000},
      {"1E+3", 1000},
      {"25E-2", 0.25},
      {"1E", 1},         // an exponent letter without digits adds nothing
      {"1E-", 1},
      {"abc", 0},        // letters only
      {"X12", 0},
      {"1 2", 12},       // blanks inside the number are skipped
      {" \t\n\r42", 42},
      {"1\t2 . 5 e 1", 125},
      {"-5", -5},
      {"+5", 5},
      {"- 5", -5},
      {"-", 0},
      {"+-5", 0},
      {".", 0},
      {".5", 0.5},
      {"1.", 1},
      {"1.5", 1.5},
      {"1.2.3", 1.2},
      {"1,5", 1},        // a point, never a comma
      {"2146999999", 2146999999},
      {"2146999999.5", 2146999999.5},
      {"0.5", 0.5},
      {"25\xFE", 25},    // the entry field's marker behind the digits
      {"\xFE", 0},
      {"1.5#", 1.5},     // type marks behind a number
      {"1.5!", 1.5},
      {"7%", 7},
      {"7&", 7},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFFFF", 65535},
      {"&H1F&", 31},
      {"&HG", 0},
      {"&H", 0},
      {"&O17", 15},
      {"&o17", 15},
      {"&O18", 1},
      {"&", 0},
      {"&X1", 0},
      {"1e400", kInfinity},   // beyond a double: fails every range check
      {"1D400", kInfinity},
      {"-1e400", -kInfinity},
      {"0.001e309", 1e306},
      {"1e-400", 0},
      {"0.0e999999999999", 0},
      {"1e99999999999999999999", kInfinity},
      {"0.00000000000000000000001e-330", 0},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ReadNumber(c.text), c.value) << "text \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace pyx
