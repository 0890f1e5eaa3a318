#include "trim/clock_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace velkaro {
namespace {

TEST(FormatClock, WritesMinutesAndSecondsInTwoCharactersEach) {
  const struct {
    std::int32_t milliseconds;
    std::string text;
  } cases[] = {
      {0, "00:00"},
      {185500, "03:05"},
      {59999, "00:59"},  // fractions of a second are dropped, not rounded
      {60000, "01:00"},
      {999, "00:00"},
      {4500000, "75:00"},
      {3600000, "60:00"},
      {5999999, "99:59"},
      {6000000, "00:00"},  // 100 minutes keep only their last two digits
      {6540000, "09:00"},
      {-1, "00:-1"},
      {-999, "00:-1"},
      {-1000, "00:-1"},
      {-1001, "00:-2"},
      {-61000, "-1:-1"},
      {-600000, "10:00"},
      {std::numeric_limits<std::int32_t>::max(), "91:23"},
      {std::numeric_limits<std::int32_t>::min(), "91:24"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatClock(c.milliseconds), c.text) << c.milliseconds;
  }
}

}  // namespace
}  // namespace velkaro
