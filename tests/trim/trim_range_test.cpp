#include "trim/trim_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace velkaro {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(TrimFits, ComparesTheFieldsWithTheSongLength) {
  const struct {
    std::string head;
    std::string tail;
    std::int32_t lengthMs;
    bool fits;
  } cases[] = {
      {"0", "0", 180000, true},
      {"100", "80", 180000, true},  // equality passes
      {"100", "80.0001", 180000, false},
      {"", "", 0, true},
      {"0", "0.001", 0, false},
      {"-5", "3", 0, true},
      {"1e400", "0", 180000, false},
      {"-1e400", "0", 180000, true},
      {"1e400", "-1e400", 180000, true},  // infinity minus infinity is not a number: no excess
      // A residue of up to 1e-7 ms above the length still passes; the difference is not
      // rounded to double, and it is not compared against a rounded length + 1e-7.
      {"100", "80.00000000009", 180000, true},
      {"100", "80.0000000001", 180000, false},
      {"0", "180.00000000009996", 180000, true},
      {"0", "180.00000000009999", 180000, false},
      // The sum of the fields is formed at extended precision and then rounded to double: here
      // it ties back to 1.0000000001, where a plain double sum rounds up past the tolerance.
      {"1.0000000001", "0.00000000000000011102251422075247", 1000, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimFits(readTrimTimes(c.head, c.tail), c.lengthMs), c.fits)
        << c.head << " + " << c.tail << " against " << c.lengthMs;
  }
}

TEST(ComputeTrimRange, ConvertsSecondsIntoBytes) {
  const struct {
    std::int32_t fileSize;
    std::int32_t lengthMs;
    std::string head;
    std::string tail;
    std::int32_t start;
    std::int32_t count;
  } cases[] = {
      {2880000, 180000, "0", "0", 0, 2880000},
      {2880000, 180000, "1", "2", 16000, 2832000},
      {2880000, 180000, "100", "80", 1600000, 0},
      {2880000, 180000, "0", "200", 0, -320000},  // negative count: sliceSpan keeps nothing
      {2880000, 180000, "200", "0", 3200000, -320000},
      {2880000, 180000, "１", "２", 16000, 2832000},
      {2880000, 180000, "", "abc", 0, 2880000},
      // Nothing open: the ratio is infinite or not a number and both figures become 0.
      {2880000, 0, "1", "2", 0, 0},
      {0, 0, "0", "0", 0, 0},
      {-5, 0, "1", "1", 0, 0},
      // The count uses the single values of the fields: 0.1f + 0.2f is a little above 0.3.
      {2880000, 180000, "0.1", "0.2", 1600, 2875199},
      // Truncation to 64 bits keeps the low 32 bits; beyond the 64-bit range, infinite or
      // not a number gives 0.
      {2880000, 180000, "5e14", "0", 991952896, 2879488},
      {2880000, 180000, "-5e14", "0", -991952896, 2879488},
      {2880000, 180000, "1e15", "0", 0, 0},
      {2880000, 180000, "1e300", "0", 0, 0},
      {2880000, 180000, "1e400", "-1e400", 0, 0},
      {2880000, 180000, "0", "1e400", 0, 0},
      {kMax, 1, "0", "0", 0, kMin},  // 2^31 bytes per ms as a single value; low 32 bits
      // Each case below comes out one step different when its step is done directly in double
      // rather than at extended precision and then rounded.
      {4383262, 141968, "14.2", "0", 438425, 3944837},                  // head × ratio × 1000
      {596843534, 536739843, "0", "0", 0, 596843565},                   // fileSize / lengthMs
      {16016, 1001, "0.00000000000000011102231569740545", "1", 0, 16},  // tail + head
      {2880000, 180000, "0", "0.000000000000014551929472072893", 0, 2880000},  // length − sum
      {1193649, 68517, "-0.000000000000000040856207385615099", "0.0000000016422709858687767", 0,
       1193649},  // rest × ratio
  };
  for (const auto& c : cases) {
    const TrimRange range = computeTrimRange(c.fileSize, c.lengthMs, readTrimTimes(c.head, c.tail));
    EXPECT_EQ(range.start, c.start)
        << c.fileSize << ' ' << c.lengthMs << ' ' << c.head << ' ' << c.tail;
    EXPECT_EQ(range.count, c.count)
        << c.fileSize << ' ' << c.lengthMs << ' ' << c.head << ' ' << c.tail;
  }
}

TEST(SliceSpan, ClampsTheRangeToTheData) {
  const struct {
    std::int32_t start;
    std::int32_t count;
    std::int64_t offset;
    std::int64_t length;
  } cases[] = {
      {1, 10, 0, 10},      {0, 10, 0, 10},      {-7, 3, 0, 3},   {3, 4, 2, 4},       {3, 100, 2, 8},
      {10, 5, 9, 1},       {11, 5, 10, 0},      {12, 5, 10, 0},  {1, 0, 0, 0},       {1, -1, 0, 0},
      {kMin, kMax, 0, 10}, {kMax, kMax, 10, 0}, {2, kMax, 1, 9}, {kMin, kMin, 0, 0},
  };
  for (const auto& c : cases) {
    const SliceSpan span = sliceSpan(10, c.start, c.count);
    EXPECT_EQ(span.offset, c.offset) << "start " << c.start << " count " << c.count;
    EXPECT_EQ(span.count, c.length) << "start " << c.start << " count " << c.count;
  }
  const SliceSpan empty = sliceSpan(0, 1, 5);
  EXPECT_EQ(empty.count, 0);
}

// Head 1 s and tail 2 s of a 180 s song of 2 880 000 bytes: 15 999 bytes go at the head and
// 32 001 at the tail.
TEST(SliceSpan, KeepsTheBytesOfAComputedRange) {
  const TrimRange range = computeTrimRange(2880000, 180000, readTrimTimes("1", "2"));
  const SliceSpan span = sliceSpan(2880000, range.start, range.count);
  EXPECT_EQ(span.offset, 15999);
  EXPECT_EQ(span.count, 2832000);
  EXPECT_EQ(2880000 - span.offset - span.count, 32001);
}

}  // namespace
}  // namespace velkaro
