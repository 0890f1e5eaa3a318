#include "ui/number_field.h"

#include <locale.h>

#include <cstdio>

#include "trim/decimal.h"

namespace velkaro {

std::string normalizeNumberField(std::string_view text) {
  const float value = readDecimal(text).narrow;

  // The field is read back in the C locale, so it is written in it too, whatever locale the
  // toolkit has set for the process.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const locale_t previous = uselocale(cLocale);
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.6g", static_cast<double>(value));
  uselocale(previous);

  const std::string result = printed;
  return result == "0" ? std::string() : result;
}

}  // namespace velkaro
