#include "mp3/lame_crc.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tests/mp3/mp3_bytes.h"

namespace velkaro {
namespace {

using namespace mp3_test;

TEST(LameCrc, IsCrc16Arc) {
  const Bytes check = text("123456789");
  EXPECT_EQ(lameCrc(check), 0xBB3D);
  EXPECT_EQ(lameCrc({}), 0);
  // Long runs go many bytes at a time (folded 64 at a time where the processor can), and going
  // on from an earlier CRC: all of it must give what a byte at a time gives.
  Bytes noise(5000);
  std::uint32_t seed = 7;
  for (std::uint8_t& byte : noise) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  for (const std::size_t length : {7, 63, 64, 65, 79, 80, 127, 128, 129, 191, 256, 1000, 4099}) {
    for (const std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0xBEEF}}) {
      SCOPED_TRACE(std::to_string(length) + " bytes from " + std::to_string(start));
      // Three bytes in: the folded runs must not depend on where the bytes lie in memory.
      const std::span<const std::uint8_t> run = std::span(noise).subspan(3, length);
      std::uint16_t byByte = start;
      for (std::size_t i = 0; i < length; ++i) byByte = lameCrc(run.subspan(i, 1), byByte);
      EXPECT_EQ(lameCrc(run, start), byByte);
      const std::size_t half = length / 2;
      EXPECT_EQ(lameCrc(run.subspan(half), lameCrc(run.first(half), start)), byByte);
      // Two runs' CRCs give the CRC of the one after the other.
      EXPECT_EQ(lameCrcAfterZeros(lameCrc(run.first(half), start), length - half) ^
                    lameCrc(run.subspan(half)),
                byByte);
    }
  }
  const Bytes zeros(70000, 0);
  for (const std::int64_t count : {0, 1, 2, 3, 100, 65536, 70000}) {
    EXPECT_EQ(lameCrcAfterZeros(0x1D0F, count),
              lameCrc(std::span(zeros).first(static_cast<std::size_t>(count)), 0x1D0F))
        << count << " zero bytes";
  }
}

}  // namespace
}  // namespace velkaro
