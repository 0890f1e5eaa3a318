#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velkaro {

// CRC-16 with the polynomial 0x8005, bits reflected, starting from 0: the LAME tag's.
// `crc` is the CRC of the bytes before these, to go on from.
std::uint16_t lameCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);
// The CRC of bytes whose CRC is `crc`, followed by `zeros` zero bytes. With it the CRC of two
// runs of bytes one after the other comes from theirs: lameCrcAfterZeros(first, |second|) ^
// second's.
std::uint16_t lameCrcAfterZeros(std::uint16_t crc, std::int64_t zeros);

}  // namespace velkaro
