// Normalizes arbitrary bytes as a seconds field's text. The text must be what "%.6g" prints for
// the field's single-precision value in the C locale ("0" becoming empty), and normalizing it
// again must leave it as it is. The one exception is an overflow: "inf" reads back as no number
// at all, so the field shows "inf" once and then empties.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "trim/decimal.h"
#include "window/number_field.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = velkaro::normalizeNumberField(text);

  const float value = velkaro::readDecimal(text).narrow;
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.6g", static_cast<double>(value));
  const std::string expected = std::string_view(printed) == "0" ? "" : printed;
  FUZZ_REQUIRE(once == expected);

  const std::string twice = velkaro::normalizeNumberField(once);
  if (std::isinf(value)) {
    FUZZ_REQUIRE(twice.empty());
  } else {
    FUZZ_REQUIRE(twice == once);
  }
  return 0;
}
