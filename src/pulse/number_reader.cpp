#include "pulse/number_reader.h"

#include <charconv>
#include <limits>
#include <string>

namespace pyx {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The characters of the text one at a time, with the blanks left out.
class Characters {
 public:
  explicit Characters(std::string_view text) : text_(text) {}
  // The next character that is not a blank, or -1 at the end.
  int Peek() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1;
  }
  void Take() { ++at_; }
  std::string TakeDigits() {
    std::string digits;
    while (IsDigit(Peek())) {
      digits += static_cast<char>(Peek());
      Take();
    }
    return digits;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

int DigitValue(int c, int radix) {
  int value = -1;
  if (IsDigit(c)) value = c - '0';
  else if (Upper(c) >= 'A' && Upper(c) <= 'F') value = Upper(c) - 'A' + 10;
  return value < radix ? value : -1;
}

// The whole number after "&H" or "&O". Past 2^53 it loses its low digits, past the range of a
// double it is infinity: far beyond any value the form accepts either way.
double ReadWholeNumber(Characters& characters, int radix) {
  double value = 0;
  for (int digit; (digit = DigitValue(characters.Peek(), radix)) >= 0; characters.Take())
    value = value * radix + digit;
  return value;
}

// Exponents this far out already over- or underflow any mantissa the fields can hold.
constexpr long kExponentLimit = 100000;

double ReadDecimal(Characters& characters) {
  std::string whole = characters.TakeDigits();
  std::string fraction;
  if (characters.Peek() == '.') {
    characters.Take();
    fraction = characters.TakeDigits();
  }
  if (whole.empty() && fraction.empty()) return 0;

  long exponent = 0;
  const int marker = Upper(characters.Peek());
  if (marker == 'E' || marker == 'D') {
    characters.Take();
    bool negative = false;
    if (characters.Peek() == '+' || characters.Peek() == '-') {
      negative = characters.Peek() == '-';
      characters.Take();
    }
    for (int c; IsDigit(c = characters.Peek()); characters.Take())
      if (exponent < kExponentLimit) exponent = exponent * 10 + (c - '0');
    if (negative) exponent = -exponent;
  }

  const std::string text = "0" + whole + "." + fraction + "e" + std::to_string(exponent);
  double value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure == std::errc::result_out_of_range) {
    // Over- or underflow, told apart by where the first significant digit stands.
    const size_t firstWhole = whole.find_first_not_of('0');
    long order;
    if (firstWhole != std::string::npos) {
      order = static_cast<long>(whole.size() - firstWhole) + exponent;
    } else {
      const size_t firstFraction = fraction.find_first_not_of('0');
      if (firstFraction == std::string::npos) return 0;
      order = exponent - static_cast<long>(firstFraction);
    }
    return order > 0 ? std::numeric_limits<double>::infinity() : 0;
  }
  return value;
}

}  // namespace

double ReadNumber(std::string_view text) {
  Characters characters(text);
  if (characters.Peek() == '&') {
    characters.Take();
    const int radixLetter = Upper(characters.Peek());
    if (radixLetter != 'H' && radixLetter != 'O') return 0;
    characters.Take();
    return ReadWholeNumber(characters, radixLetter == 'H' ? 16 : 8);
  }
  bool negative = false;
  if (characters.Peek() == '+' || characters.Peek() == '-') {
    negative = characters.Peek() == '-';
    characters.Take();
  }
  // A type mark (#, !, %, &) behind the number ends it like any other character; the value
  // stays as read, in double precision.
  const double value = ReadDecimal(characters);
  return negative && value != 0 ? -value : value;
}

}  // namespace pyx
