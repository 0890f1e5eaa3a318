// Reads arbitrary bytes as a number field's text. For ASCII text the value must equal the C
// library's strtod of the same number once it is written in the form strtod knows (the "d"
// exponent marker as "e", digits past the 25th significant one as zeros or dropped); the same
// text in full-width forms must read the same.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "trim/decimal.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// The number at the start of ASCII text, rewritten for strtod.
std::string strtodForm(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  std::string out;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];

  int significant = 0;
  bool anyDigit = false;
  const auto digit = [&](char c, bool fraction) {
    anyDigit = true;
    if (significant == 0 && c == '0') {
      out += c;
      return;
    }
    if (significant < 25) {
      ++significant;
      out += c;
    } else if (!fraction) {
      out += '0';
    }
  };
  for (; i < text.size() && isDigit(text[i]); ++i) digit(text[i], false);
  if (i < text.size() && text[i] == '.') {
    out += '.';
    for (++i; i < text.size() && isDigit(text[i]); ++i) digit(text[i], true);
  }
  if (!anyDigit) return "0";

  if (i < text.size() && std::strchr("eEdD", text[i]) != nullptr && text[i] != '\0') {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    if (j < text.size() && isDigit(text[j])) {
      for (; j < text.size() && isDigit(text[j]); ++j) exponent += text[j];
      out += exponent;
    }
  }
  return out;
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The full-width form of printable ASCII: U+FF01..U+FF5E, and U+3000 for the space.
std::string fullWidth(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ') {
      out += "\xE3\x80\x80";
    } else if (c >= 0x21 && c <= 0x7E) {
      const unsigned codePoint = 0xFEE0u + static_cast<unsigned char>(c);
      out += static_cast<char>(0xE0 | (codePoint >> 12));
      out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const velkaro::Decimal value = velkaro::readDecimal(text);

  FUZZ_REQUIRE(!std::isnan(value.wide));
  FUZZ_REQUIRE(sameDouble(static_cast<float>(value.wide), value.narrow));

  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return 0;

  const std::string form = strtodForm(text);
  FUZZ_REQUIRE(sameDouble(value.wide, std::strtod(form.c_str(), nullptr)));
  FUZZ_REQUIRE(sameDouble(value.wide, velkaro::readDecimal(fullWidth(text)).wide));
  return 0;
}
