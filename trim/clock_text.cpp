#include "trim/clock_text.h"

#include <cmath>
#include <vector>

#include "trim/decimal.h"

namespace velkaro {
namespace {

// A fraction this close to 1 counts as a whole unit more (or less, for a negative integer
// part); anything short of it is floored, so fractions of a second are dropped, not rounded.
std::int32_t wholeNumber(double value) {
  double integerPart = 0.0;
  const double fraction = std::modf(value, &integerPart);
  if (std::fabs(fraction) > 0.999999999999) {
    value = integerPart >= 0.0 ? integerPart + 1.0 : integerPart - 1.0;
  }
  return static_cast<std::int32_t>(std::floor(value));
}

std::string lastTwoCharacters(std::int32_t value) {
  std::string text = "0";
  text += std::to_string(value);
  return text.substr(text.size() - 2);
}

}  // namespace

std::string formatClock(std::int32_t milliseconds) {
  // The quotients are formed at extended precision like the rest of the time arithmetic, then
  // rounded to double. For 32-bit inputs this matches plain double division (checked over every
  // value); the extended form keeps the clock in step with the trim range's arithmetic.
  const auto seconds = static_cast<double>(static_cast<long double>(milliseconds) / 1000.0L);
  const auto minutes = static_cast<double>(std::trunc(static_cast<long double>(seconds) / 60.0L));
  return lastTwoCharacters(wholeNumber(minutes)) + ":" +
         lastTwoCharacters(wholeNumber(std::fmod(seconds, 60.0)));
}

std::optional<double> readClockSeconds(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t colon = text.find(':', at);
    fields.push_back(text.substr(at, colon == std::string_view::npos ? colon : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  if (fields.size() > 3) return std::nullopt;
  double seconds = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    const bool last = i + 1 == fields.size();
    if (!isPlainSeconds(field) || (!last && field.find('.') != std::string_view::npos)) {
      return std::nullopt;
    }
    const double value = readDecimal(field).wide;
    if (i > 0 && value >= 60) return std::nullopt;
    seconds = seconds * 60 + value;
  }
  return seconds;
}

}  // namespace velkaro
