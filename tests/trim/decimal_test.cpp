#include "trim/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velkaro {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct WideCase {
  std::string text;
  double wide;
};

TEST(ReadDecimal, ReadsTheNumberAtTheStartOfTheText) {
  const WideCase cases[] = {
      {"2.5", 2.5},
      {"0.000", 0.0},
      {"-2.5", -2.5},
      {"+3", 3.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5", -0.5},
      {"00012", 12.0},
      {"0.1", 0.1},
      {" \t\n\v\f\r7", 7.0},
      {"1.5e3", 1500.0},
      {"1E+5", 1e5},
      {"1e0005", 1e5},
      {"1.5e-3", 0.0015},
      {"1d2", 100.0},
      {"1D-2", 0.01},
      // the number ends at the first character that cannot continue it
      {"12abc", 12.0},
      {"1,5", 1.0},
      {"0x10", 0.0},
      {"1 2", 1.0},
      {"3.4.5", 3.4},
      {"5e", 5.0},
      {"5e+", 5.0},
      {"5E-x", 5.0},
      {"5d.1", 5.0},
      // no digits where the number should start
      {"", 0.0},
      {"abc", 0.0},
      {".", 0.0},
      {"-", 0.0},
      {"+", 0.0},
      {"e5", 0.0},
      {".e5", 0.0},
      {"+-1", 0.0},
      {"- 1", 0.0},
      {"inf", 0.0},
      {"nan", 0.0},
      {"\n", 0.0},
      // overflow, underflow, and exponents far past any integer width
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"1e99999999999999999999999999", kInf},
      {"1e-99999999999999999999999999", 0.0},
      {"0.0000000000000000000000000000001e30", 0.1},
      {"100000000000000000000000000000", 1e29},
      // full-width forms fold onto ASCII; the ideographic space is white space
      {"１２．５", 12.5},
      {"\u3000１２", 12.0},
      {"\u3000 \u30004", 4.0},
      {"－３ｅ２", -300.0},
      {"１２ａ", 12.0},
      {"1\uFF0C5", 1.0},  // full-width comma ends the number like ","
      {"\uFF00", 0.0},    // just below the full-width block
      {"9\uFF5F", 9.0},   // just above it
      {"\u00A012", 0.0},  // other white space is not skipped
      // bytes that are not valid UTF-8 end the number
      {"7\xEF\xBC", 7.0},
      {"\xFF"
       "5",
       0.0},
      {"3\x80", 3.0},
      {std::string("4\0"
                   "5",
                   3),
       4.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readDecimal(c.text).wide, c.wide) << '"' << c.text << '"';
  }
}

TEST(ReadDecimal, KeepsTheSignOfZero) {
  EXPECT_TRUE(std::signbit(readDecimal("-0").wide));
  EXPECT_TRUE(std::signbit(readDecimal("-0.000e5").wide));
  EXPECT_FALSE(std::signbit(readDecimal("0").wide));
  EXPECT_FALSE(std::signbit(readDecimal("-").wide));
}

// Only the first 25 significant digits count: the rest are dropped, not rounded, and the
// shortened number is then rounded correctly to double. The first 25 digits of these texts
// decide on which side of 1 + 2^-53 = 1.000000000000000111022302462... (the midpoint between 1
// and the next double) the value falls; leading zeros do not count.
TEST(ReadDecimal, CountsOnlyTheFirst25SignificantDigits) {
  const WideCase cases[] = {
      {"1.000000000000000111022303", 1.0000000000000002},
      {"1.0000000000000001110223029999", 1.0},
      {"1.00000000000000011102230246251565404236316681", 1.0},
      {"0.00001000000000000000111022302999e5", 1.0},
      {"1000000000000000111022302999e-27", 1.0},
      {"10000000000000001110223029990000e-31", 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readDecimal(c.text).wide, c.wide) << c.text;
  }
}

// The single value is the double value rounded again. Text just above the float midpoint
// 1 + 2^-24 rounds to exactly that midpoint as a double, which then ties to even: 1.0f, where a
// direct rounding to single would give the next float up.
TEST(ReadDecimal, NarrowValueIsRoundedTwice) {
  const struct {
    std::string text;
    float narrow;
  } cases[] = {
      {"1.00000005960464477539063", 1.0f},
      {"1.0000000596046451", 1.00000011920928955f},
      {"0.1", 0.1f},
      {"3.5e38", std::numeric_limits<float>::infinity()},
      {"1e-50", 0.0f},
      {"-12.5", -12.5f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readDecimal(c.text).narrow, c.narrow) << c.text;
  }
}

TEST(IsPlainSeconds, AcceptsWhatTheNumberFieldsLetBeTyped) {
  for (const char* plain : {"0", "1.5", " 2 ", ".5", "5.", "１.５", "\u3000３\u3000", "007"}) {
    EXPECT_TRUE(isPlainSeconds(plain)) << plain;
  }
  for (const char* other : {"", " ", ".", "-1", "+1", "1e3", "1,5", "0x10", "nan", "inf", "1..5",
                            "1.2.3", "1 2", "1秒", "\xff"}) {
    EXPECT_FALSE(isPlainSeconds(other)) << other;
  }
}

}  // namespace
}  // namespace velkaro
