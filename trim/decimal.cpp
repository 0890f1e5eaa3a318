#include "trim/decimal.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velkaro {
namespace {

constexpr int kSignificantDigits = 25;
// Beyond this the result is infinity or zero whatever the 25 digits are; capping keeps the
// exponent arithmetic far from integer overflow however long the text is.
constexpr std::int64_t kExponentCap = 1'000'000;

constexpr char kNotNumeric = '\0';

// One character of the text after the full-width fold. Full-width ASCII (U+FF01..U+FF5E) folds
// onto ASCII and the ideographic space (U+3000) onto a space. Every other non-ASCII character,
// and any byte that is not valid UTF-8, comes back as kNotNumeric: none of them can be part of
// a number, so they end it.
struct FoldedChar {
  char ch;
  std::size_t width;
};

FoldedChar foldedAt(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  const unsigned b0 = byte(0);
  if (b0 < 0x80) return {static_cast<char>(b0), 1};
  const unsigned b1 = byte(1);
  const unsigned b2 = byte(2);
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return {' ', 3};
  if (b0 == 0xEF && b2 >= 0x80 && b2 <= 0xBF) {
    const unsigned codePoint = 0xF000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if ((b1 == 0xBC || b1 == 0xBD) && codePoint >= 0xFF01 && codePoint <= 0xFF5E) {
      return {static_cast<char>(codePoint - 0xFEE0), 3};
    }
  }
  return {kNotNumeric, 1};
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : m_text(text) {}
  char peek() const { return foldedAt(m_text, m_pos).ch; }
  void advance() { m_pos += foldedAt(m_text, m_pos).width; }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// Correctly rounded conversion of "<digits>e<exponent>", independent of the process locale. Out
// of range means overflow to infinity when the number's own decimal exponent is positive, and
// underflow to zero otherwise (subnormal results come back as they are).
double toDouble(const std::string& digits, std::int64_t scale) {
  const std::string plain = digits + 'e' + std::to_string(scale);
  double value = 0.0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error == std::errc::result_out_of_range) {
    const auto exponent = scale + static_cast<std::int64_t>(digits.size()) - 1;
    return exponent > 0 ? HUGE_VAL : 0.0;
  }
  return value;
}

double readWide(std::string_view text) {
  Cursor in(text);
  while (isSpace(in.peek())) in.advance();

  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    in.advance();
  }

  // The value is digits × 10^scale. Leading zeros are not significant; past the 25th
  // significant digit the rest are dropped, not rounded.
  std::string digits;
  std::int64_t scale = 0;
  bool sawDigit = false;
  const auto takeDigit = [&](char c, bool fraction) {
    sawDigit = true;
    if (digits.empty() && c == '0') {
      if (fraction) --scale;
      return;
    }
    if (digits.size() < kSignificantDigits) {
      digits.push_back(c);
      if (fraction) --scale;
    } else if (!fraction) {
      ++scale;
    }
  };
  for (; isDigit(in.peek()); in.advance()) takeDigit(in.peek(), false);
  if (in.peek() == '.') {
    in.advance();
    for (; isDigit(in.peek()); in.advance()) takeDigit(in.peek(), true);
  }
  if (!sawDigit) return 0.0;

  // A marker without digits ends the number before it; the text after the number is ignored.
  const char marker = in.peek();
  if (marker == 'e' || marker == 'E' || marker == 'd' || marker == 'D') {
    in.advance();
    bool negativeExponent = false;
    if (in.peek() == '+' || in.peek() == '-') {
      negativeExponent = in.peek() == '-';
      in.advance();
    }
    if (isDigit(in.peek())) {
      std::int64_t exponent = 0;
      for (; isDigit(in.peek()); in.advance()) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (in.peek() - '0');
      }
      scale += negativeExponent ? -exponent : exponent;
    }
  }

  if (digits.empty()) return negative ? -0.0 : 0.0;
  if (scale > kExponentCap) scale = kExponentCap;
  if (scale < -kExponentCap) scale = -kExponentCap;
  const double magnitude = toDouble(digits, scale);
  return negative ? -magnitude : magnitude;
}

}  // namespace

Decimal readDecimal(std::string_view text) {
  const double wide = readWide(text);
  return {wide, static_cast<float>(wide)};
}

bool isPlainSeconds(std::string_view text) {
  std::size_t pos = 0;
  const auto next = [&] { return pos < text.size() ? foldedAt(text, pos).ch : '\0'; };
  const auto advance = [&] { pos += foldedAt(text, pos).width; };
  while (pos < text.size() && isSpace(next())) advance();
  int digits = 0;
  bool point = false;
  while (pos < text.size() && (isDigit(next()) || (next() == '.' && !point))) {
    if (next() == '.') {
      point = true;
    } else {
      ++digits;
    }
    advance();
  }
  while (pos < text.size() && isSpace(next())) advance();
  return digits > 0 && pos == text.size();
}

}  // namespace velkaro
