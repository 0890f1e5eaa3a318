#include "window/number_field.h"

#include <gtest/gtest.h>

#include <string>

namespace velkaro {
namespace {

TEST(NormalizeNumberField, PrintsTheSingleValueWithSixSignificantDigits) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"2.5", "2.5"},
      {"1.50", "1.5"},
      {"1.23456789", "1.23457"},
      {"0.1", "0.1"},  // the single value 0.100000001 prints as 0.1
      {"-3.25", "-3.25"},
      {"100000", "100000"},
      {"999999.5", "1e+06"},
      {"12345678", "1.23457e+07"},
      {"16777217", "1.67772e+07"},
      {"0.0001", "0.0001"},
      {"0.00001234567", "1.23457e-05"},
      {"3.5e38", "inf"},
      {"１２．５", "12.5"},
      {"\u3000 7.", "7"},
      {"2.5abc", "2.5"},
      // a printed "0" empties the field; a negative zero is not "0"
      {"0", ""},
      {"0.000", ""},
      {"", ""},
      {"abc", ""},
      {"-", ""},
      {"1e-50", ""},
      {"-0", "-0"},
      {"-1e-50", "-0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeNumberField(c.text), c.shown) << '"' << c.text << '"';
  }
}

// What the field shows reads back as the value it stands for.
TEST(NormalizeNumberField, IsStableOnItsOwnOutput) {
  for (const char* text : {"1.50", "1.23456789", "12345678", "0.00001234567", "-0", "0.000"}) {
    const std::string once = normalizeNumberField(text);
    EXPECT_EQ(normalizeNumberField(once), once) << text;
  }
}

}  // namespace
}  // namespace velkaro
