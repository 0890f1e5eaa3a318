/*
 * Table tests for formatClock, which turns milliseconds into minutes-and-seconds text, and for
 * readClockSeconds, which reads plain or colon-separated times into seconds or gives nothing.
 */
#include "trim/clock_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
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
  // For the largest value, 2147483647 ms is 2147483 whole seconds, that is 35791 minutes and 23
  // seconds, and the minutes keep only 91.
  for (const auto& c : cases) {
    EXPECT_EQ(formatClock(c.milliseconds), c.text) << c.milliseconds;
  }
}

// "1:02:03.5" reads as hours, minutes and seconds: 3600 + 120 + 3.5 = 3723.5. Any of the following
// gives nothing: a field of 60 or more after a colon, a fraction before the last field, a sign, an
// exponent, or an empty field.
TEST(ClockSeconds, ReadsSecondsAndClockTimesAndNothingElse) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"7.5", 7.5},
      {"0:13.333", 13.333},
      {"1:02:03.5", 3723.5},
      {"12:00", 720.0},
      {"90", 90.0},
      {"1:59.999", 119.999},
      {"１:３０", 90.0},
      {"", std::nullopt},
      {":30", std::nullopt},
      {"1:60", std::nullopt},
      {"1:60:00", std::nullopt},
      {"1.5:30", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"-5", std::nullopt},
      {"1e3", std::nullopt},
      {"1:", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> seconds = readClockSeconds(c.text);
    // ASSERT ends the test on a mismatch, so *c.seconds below is only read when it holds a value.
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text;
    if (seconds) {
      EXPECT_DOUBLE_EQ(*seconds, *c.seconds) << c.text;
    }
  }
}

}  // namespace
}  // namespace velkaro
