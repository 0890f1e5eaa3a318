#pragma once

#include <string_view>

namespace velkaro {

// A number field's value in the two widths the trim arithmetic uses.
struct Decimal {
  double wide;
  float narrow;  // wide rounded again to single precision, so rounded twice
};

// Reads the decimal number at the start of a field's text (UTF-8). Never fails: text that
// holds no number reads as 0, overflow gives an infinity and underflow 0.
Decimal readDecimal(std::string_view text);

// Whether the whole text is a plain number of seconds, as the window's number fields let one be
// typed: digits with at most one decimal point, full-width forms allowed, spaces around it.
// Signs, exponents, commas, letters and empty texts are not.
bool isPlainSeconds(std::string_view text);

}  // namespace velkaro
