#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mp3/audio_region.h"

namespace velkaro {

// Big-endian numbers at the start of `bytes`, which holds at least as many bytes as they take.
inline std::uint32_t readBigEndian16(std::span<const std::uint8_t> bytes) {
  return (std::uint32_t{bytes[0]} << 8) | std::uint32_t{bytes[1]};
}

inline std::uint32_t readBigEndian24(std::span<const std::uint8_t> bytes) {
  return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | std::uint32_t{bytes[2]};
}

inline std::uint32_t readBigEndian32(std::span<const std::uint8_t> bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// The low bytes of `value`, big-endian, over the start of `bytes`.
inline void writeBigEndian16(std::span<std::uint8_t> bytes, std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 8);
  bytes[1] = static_cast<std::uint8_t>(value);
}

inline void writeBigEndian24(std::span<std::uint8_t> bytes, std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 16);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
  bytes[2] = static_cast<std::uint8_t>(value);
}

inline void writeBigEndian32(std::span<std::uint8_t> bytes, std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 24);
  bytes[1] = static_cast<std::uint8_t>(value >> 16);
  bytes[2] = static_cast<std::uint8_t>(value >> 8);
  bytes[3] = static_cast<std::uint8_t>(value);
}

// The 28-bit sizes of ID3v2: four bytes of seven bits each, the top bit of every byte clear.
// Empty where a top bit is set.
inline std::optional<std::int64_t> readSyncSafe(std::span<const std::uint8_t> bytes) {
  if ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) & 0x80) return std::nullopt;
  return (std::int64_t{bytes[0]} << 21) | (std::int64_t{bytes[1]} << 14) |
         (std::int64_t{bytes[2]} << 7) | std::int64_t{bytes[3]};
}

// The low 28 bits of `value` as a syncsafe size over the first four bytes of `bytes`.
inline void writeSyncSafe(std::span<std::uint8_t> bytes, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  }
}

// Fills `out` from `offset` on, or reports that it could not: a negative offset, or fewer bytes
// than `out` holds before the end of the file or an error.
inline bool readExactly(const ReadAt& readAt, std::int64_t offset, std::span<std::uint8_t> out) {
  return offset >= 0 && readAt(offset, out.data(), out.size()) == out.size();
}

}  // namespace velkaro
