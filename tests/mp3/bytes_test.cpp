/*
 * Checks the byte helpers. Big-endian readers and writers of 2, 3 and 4 bytes must give back the
 * same bytes, and writers keep only the low bytes that fit. Sync-safe sizes must reject any byte
 * with its top bit set, and readExactly must fill its span or report failure. Spans are cut from
 * buffers bracketed by kMark, so reading or writing one byte too many shows up as a compared or
 * changed mark.
 */
#include "mp3/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/mp3/mp3_bytes.h"

namespace velkaro {
namespace {

using namespace mp3_test;

// Each reader takes its bytes from the start of the span and each writer touches nothing past
// its own: the bytes around them are marked and must stay as they were.
constexpr std::uint8_t kMark = 0xA5;

TEST(Bytes, BigEndianNumbersReadAndWriteTheSameBytes) {
  struct Case {
    int width;
    std::uint32_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {2, 0x0000, {0x00, 0x00}},
      {2, 0x1234, {0x12, 0x34}},
      {2, 0xFFFF, {0xFF, 0xFF}},
      {3, 0x000001, {0x00, 0x00, 0x01}},
      {3, 0x123456, {0x12, 0x34, 0x56}},
      {3, 0xFF00FF, {0xFF, 0x00, 0xFF}},
      {4, 0x00000000, {0x00, 0x00, 0x00, 0x00}},
      {4, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
      {4, 0x80000001, {0x80, 0x00, 0x00, 0x01}},
      {4, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " bytes, " << c.value);
    const Bytes stored = Bytes{kMark} + c.bytes + Bytes{kMark};
    // The span runs on over the trailing mark, so a reader taking one byte too many would pull
    // 0xA5 into its value.
    const auto at = std::span(stored).subspan(1);
    const std::uint32_t read = c.width == 2   ? readBigEndian16(at)
                               : c.width == 3 ? readBigEndian24(at)
                                              : readBigEndian32(at);
    EXPECT_EQ(read, c.value);

    // Two marks wider than the value; after writing, the buffer must equal stored, marks included.
    Bytes written(c.bytes.size() + 2, kMark);
    const auto to = std::span(written).subspan(1);
    if (c.width == 2) writeBigEndian16(to, c.value);
    if (c.width == 3) writeBigEndian24(to, c.value);
    if (c.width == 4) writeBigEndian32(to, c.value);
    EXPECT_EQ(written, stored);
  }
}

TEST(Bytes, WritersKeepTheLowBytesOfWiderValues) {
  Bytes two(2), three(3);
  // 0xABCD1234 keeps its low 16 bits, 0x1234, and its low 24 bits, 0xCD1234.
  writeBigEndian16(two, 0xABCD1234);
  writeBigEndian24(three, 0xABCD1234);
  EXPECT_EQ(two, (Bytes{0x12, 0x34}));
  EXPECT_EQ(three, (Bytes{0xCD, 0x12, 0x34}));
}

TEST(Bytes, SyncSafeSizesKeepTheTopBitOfEveryByteClear) {
  struct Case {
    Bytes bytes;
    std::optional<std::int64_t> size;  // empty where the bytes are no syncsafe size
  };
  // Each byte adds 7 bits, so 0x02, 0x01 in the last two bytes is 2 * 128 + 1 = 257, and four 0x7F
  // bytes give the largest size, 2^28 - 1.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0},
      {{0x00, 0x00, 0x00, 0x7F}, 127},
      {{0x00, 0x00, 0x01, 0x00}, 128},
      {{0x00, 0x00, 0x02, 0x01}, 257},
      {{0x01, 0x02, 0x03, 0x04}, (1 << 21) | (2 << 14) | (3 << 7) | 4},
      {{0x7F, 0x7F, 0x7F, 0x7F}, (std::int64_t{1} << 28) - 1},
      {{0x80, 0x00, 0x00, 0x00}, std::nullopt},
      {{0x00, 0x00, 0x00, 0x80}, std::nullopt},
      {{0x00, 0xFF, 0x00, 0x00}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(readSyncSafe(c.bytes), c.size);
    // Bytes that are no sync-safe size have no value to write back.
    if (!c.size) continue;
    // The writer gets a 5-byte span and must touch only its first 4, leaving the last mark as it
    // was.
    Bytes written{kMark, kMark, kMark, kMark, kMark, kMark};
    writeSyncSafe(std::span(written).subspan(1), static_cast<std::uint32_t>(*c.size));
    EXPECT_EQ(written, Bytes{kMark} + c.bytes + Bytes{kMark});
  }
}

TEST(Bytes, ReadExactlyFillsTheWholeSpanOrFails) {
  const Bytes file{1, 2, 3, 4, 5};
  const ReadAt readAt = readerOf(file);
  struct Case {
    std::int64_t offset;
    std::size_t length;
    bool read;
  };
  // A zero-length read at the end succeeds, since nothing is missing; a one-byte read there fails.
  const Case cases[] = {
      {0, 5, true}, {1, 3, true}, {4, 1, true}, {5, 0, true},
      {3, 3, false},  // runs past the end
      {5, 1, false},  // starts at the end
      {-1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.length);
    Bytes out(c.length, kMark);
    EXPECT_EQ(readExactly(readAt, c.offset, out), c.read);
    // Only a successful read defines what out holds.
    if (c.read) {
      EXPECT_EQ(out, Bytes(file.begin() + c.offset, file.begin() + c.offset +
                                                        static_cast<std::int64_t>(c.length)));
    }
  }
}

}  // namespace
}  // namespace velkaro
