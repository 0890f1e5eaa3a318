#include "window/number_field.h"

#include <charconv>

#include "trim/decimal.h"

namespace velkaro {

std::string normalizeNumberField(std::string_view text) {
  const float value = readDecimal(text).narrow;

  // Printed as "%.6g" does in the C locale, whatever locale the toolkit has set for the process:
  // the field is read back in the C locale.
  char printed[32];
  const auto written = std::to_chars(printed, printed + sizeof printed, static_cast<double>(value),
                                     std::chars_format::general, 6);
  const std::string result(printed, written.ptr);
  return result == "0" ? std::string() : result;
}

}  // namespace velkaro
