// Formats every 32-bit value the fuzzer finds as a clock text. The text is always five bytes,
// "MM:SS", each field the last two characters of "0" followed by a whole number: the minutes
// truncated toward zero, the seconds of the remainder floored (so -1 ms shows "00:-1"). The
// whole numbers are worked out here in integer arithmetic, without the floating-point steps.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "trim/clock_text.h"

namespace {

std::string lastTwo(std::int64_t value) {
  const std::string text = "0" + std::to_string(value);
  return text.substr(text.size() - 2);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
  const auto ms = static_cast<std::int32_t>(bits);

  const std::string text = velkaro::formatClock(ms);
  FUZZ_REQUIRE(text.size() == 5 && text[2] == ':');
  for (const std::size_t i : {0, 1, 3, 4}) {
    FUZZ_REQUIRE((text[i] >= '0' && text[i] <= '9') || text[i] == '-');
  }

  const std::int64_t minutes = std::int64_t{ms} / 60000;                  // toward zero
  const std::int64_t seconds = floorDiv(std::int64_t{ms} % 60000, 1000);  // floored
  FUZZ_REQUIRE(text == lastTwo(minutes) + ":" + lastTwo(seconds));
  if (ms >= 0) {
    FUZZ_REQUIRE(text[0] != '-' && text[3] != '-' && seconds < 60);
  }
  return 0;
}
