#include "trim/trim_range.h"

#include <algorithm>

#include "trim/decimal.h"

// Every intermediate runs in long double (64-bit significand on x86-64) and is rounded to double
// or float only by the explicit casts, one at the end of each step below (the ratio, the single-
// precision bytes per millisecond, the start, the kept length). Doing a step directly in double
// would round once instead of twice and can move a result across an integer; the cases in
// tests/trim/trim_range_test.cpp pin each rounding.

namespace velkaro {
namespace {

using Extended = long double;

// Truncates toward zero to 64 bits and keeps the low 32 bits. NaN, infinities and values
// outside the 64-bit range give 0, as the hardware's integer-indefinite result does.
std::int32_t lowWordOfTruncation(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!(value >= -kTwoTo63 && value < kTwoTo63)) return 0;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(value));
}

}  // namespace

TrimTimes readTrimTimes(std::string_view headText, std::string_view tailText) {
  TrimTimes seconds;
  seconds.head = readDecimal(headText);
  seconds.tail = readDecimal(tailText);
  return seconds;
}

bool trimFits(const TrimTimes& seconds, std::int32_t lengthMs) {
  const double headD = seconds.head.wide;
  const double tailD = seconds.tail.wide;
  const auto sum = static_cast<double>(Extended(tailD) + Extended(headD));
  const auto sumMs = static_cast<double>(Extended(sum) * 1000.0L);
  // The difference stays extended: a residue that rounding to double would lose still counts.
  return !(Extended(sumMs) - Extended(lengthMs) > Extended(1e-7));
}

TrimRange computeTrimRange(std::int32_t fileSize, std::int32_t lengthMs, const TrimTimes& seconds) {
  const Decimal& head = seconds.head;
  const Decimal& tail = seconds.tail;

  // A zero length gives an infinite or NaN ratio; the truncation turns both figures into 0.
  const auto ratio = static_cast<double>(Extended(fileSize) / Extended(lengthMs));
  const auto bytesPerMs = static_cast<float>(ratio);

  const auto startReal = static_cast<double>(Extended(head.wide) * Extended(bytesPerMs) * 1000.0L);

  // The kept length uses the single-precision values of the fields, the start the double ones.
  const auto sumF = static_cast<double>(Extended(tail.narrow) + Extended(head.narrow));
  const auto sumFMs = static_cast<double>(Extended(sumF) * 1000.0L);
  const auto restMs = static_cast<double>(Extended(lengthMs) - Extended(sumFMs));
  const auto countReal = static_cast<double>(Extended(restMs) * Extended(bytesPerMs));

  return {lowWordOfTruncation(startReal), lowWordOfTruncation(countReal)};
}

SliceSpan sliceSpan(std::int64_t size, std::int32_t start, std::int32_t count) {
  const std::int64_t offset = std::clamp(std::int64_t{start} - 1, std::int64_t{0}, size);
  // Taken as a minimum, never as offset + count, so nothing can overflow.
  const std::int64_t kept = std::min(std::int64_t{std::max(count, 0)}, size - offset);
  return {offset, kept};
}

}  // namespace velkaro
