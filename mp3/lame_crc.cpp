// The LAME tag's CRC-16 (polynomial 0x8005, bits reflected, from 0). A cut checks all of a
// song's kept audio with it, so it has to cost far less than copying those bytes: where the
// processor multiplies without carries (PCLMULQDQ), 64 bytes are folded at a time into a
// remainder of the same CRC, and only the last bytes go through the tables.
#include "mp3/lame_crc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELKARO_FOLDED_CRC 1
#endif

namespace velkaro {
namespace {

// Eight tables, so that the bytes that are not folded go eight at a time.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables makeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    auto crc = static_cast<std::uint16_t>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint16_t previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<std::uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = makeCrcTables();

std::uint16_t crcByTables(const std::uint8_t* bytes, std::size_t length, std::uint16_t crc) {
  const auto& t = kCrcTables;
  std::uint32_t value = crc;
  for (; length >= 8; length -= 8, bytes += 8) {
    const std::uint32_t low = (std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8)) ^ value;
    value = t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][bytes[2]] ^ t[4][bytes[3]] ^ t[3][bytes[4]] ^
            t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
  }
  for (; length > 0; --length, ++bytes) value = (value >> 8) ^ t[0][(value ^ *bytes) & 0xFF];
  return static_cast<std::uint16_t>(value);
}

#ifdef VELKARO_FOLDED_CRC

// The bytes as a polynomial: the first byte's lowest bit is the highest power, so 16 bytes
// loaded into a register hold their polynomial's coefficients from x^127 (bit 0) down to x^0
// (bit 127). A carry-less product of two such 64-bit halves then holds x times their product.

// x^n modulo x^16 + x^15 + x^2 + 1, its coefficient of x^e in bit 63 - e of a 64-bit half.
constexpr std::uint64_t foldConstant(int n) {
  std::uint32_t remainder = 1;  // x^0
  for (int i = 0; i < n; ++i) {
    remainder <<= 1;
    if ((remainder & 0x10000) != 0) remainder ^= 0x18005;
  }
  std::uint64_t constant = 0;
  for (int e = 0; e < 16; ++e) {
    if ((remainder >> e) & 1) constant |= std::uint64_t{1} << (63 - e);
  }
  return constant;
}

// A block's 128 bits moved `distance` bits further on: its high half times x^(distance + 64)
// and its low half times x^distance, each less the x the product brings.
struct Fold {
  __m128i constants;
  explicit Fold(int distance)
      : constants(_mm_set_epi64x(static_cast<long long>(foldConstant(distance - 1)),
                                 static_cast<long long>(foldConstant(distance + 63)))) {}
};

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i block, const Fold& by) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, by.constants, 0x00),
                       _mm_clmulepi64_si128(block, by.constants, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) std::uint16_t foldedCrc(const std::uint8_t* bytes,
                                                                 std::size_t length,
                                                                 std::uint16_t crc) {
  static const Fold by64(512);
  static const Fold by16(128);
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  // A CRC to go on from is the same as those bits added into the first two bytes.
  __m128i lanes[4] = {_mm_xor_si128(load(bytes), _mm_cvtsi32_si128(crc)), load(bytes + 16),
                      load(bytes + 32), load(bytes + 48)};
  std::size_t at = 64;
  for (; at + 64 <= length; at += 64) {
    for (int lane = 0; lane < 4; ++lane) {
      lanes[lane] = _mm_xor_si128(fold(lanes[lane], by64), load(bytes + at + 16 * lane));
    }
  }
  __m128i folded = lanes[0];
  for (int lane = 1; lane < 4; ++lane) folded = _mm_xor_si128(fold(folded, by16), lanes[lane]);
  for (; at + 16 <= length; at += 16) folded = _mm_xor_si128(fold(folded, by16), load(bytes + at));
  alignas(16) std::uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), folded);
  return crcByTables(bytes + at, length - at, crcByTables(rest, sizeof rest, 0));
}

bool canFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#endif

// A linear map of CRCs: the images of the sixteen bits.
using CrcMap = std::array<std::uint16_t, 16>;

std::uint16_t image(const CrcMap& map, std::uint16_t crc) {
  std::uint16_t result = 0;
  for (int bit = 0; bit < 16; ++bit) {
    if ((crc >> bit) & 1) result ^= map[static_cast<std::size_t>(bit)];
  }
  return result;
}

}  // namespace

std::uint16_t lameCrcAfterZeros(std::uint16_t crc, std::int64_t zeros) {
  // The maps for 1, 2, 4, 8 ... zero bytes, each the square of the one before, made once; the
  // bits of `zeros` say which of them to apply.
  static const std::array<CrcMap, 63> kZeroBytes = [] {
    std::array<CrcMap, 63> maps{};
    for (std::size_t bit = 0; bit < 16; ++bit) {
      const auto value = static_cast<std::uint16_t>(1u << bit);
      maps[0][bit] = static_cast<std::uint16_t>((value >> 8) ^ kCrcTables[0][value & 0xFF]);
    }
    for (std::size_t power = 1; power < maps.size(); ++power) {
      for (std::size_t bit = 0; bit < 16; ++bit) {
        maps[power][bit] = image(maps[power - 1], maps[power - 1][bit]);
      }
    }
    return maps;
  }();
  for (std::size_t power = 0; zeros > 0; zeros >>= 1, ++power) {
    if ((zeros & 1) != 0) crc = image(kZeroBytes[power], crc);
  }
  return crc;
}

std::uint16_t lameCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
#ifdef VELKARO_FOLDED_CRC
  if (bytes.size() >= 64 && canFold()) return foldedCrc(bytes.data(), bytes.size(), crc);
#endif
  return crcByTables(bytes.data(), bytes.size(), crc);
}

}  // namespace velkaro
