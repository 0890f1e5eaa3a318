#pragma once

// Small hand-made MPEG audio streams and tags for the mp3/ tests: every byte is one the test
// chose, so that a test can say which bytes must come through a rewrite unchanged.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mp3/audio_region.h"
#include "mp3/frame_header.h"
#include "mp3/info_frame.h"
#include "mp3/lame_crc.h"

namespace velkaro::mp3_test {

using Bytes = std::vector<std::uint8_t>;

inline ReadAt readerOf(const Bytes& file) {
  return [&file](std::int64_t offset, std::uint8_t* out, std::size_t length) -> std::size_t {
    if (offset < 0 || offset >= static_cast<std::int64_t>(file.size())) return 0;
    const std::size_t n = std::min(length, file.size() - static_cast<std::size_t>(offset));
    std::memcpy(out, file.data() + offset, n);
    return n;
  };
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes bigEndian(std::uint32_t value, int bytes) {
  Bytes out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

inline Bytes syncSafe(std::uint32_t value) {
  return {static_cast<std::uint8_t>((value >> 21) & 0x7F),
          static_cast<std::uint8_t>((value >> 14) & 0x7F),
          static_cast<std::uint8_t>((value >> 7) & 0x7F), static_cast<std::uint8_t>(value & 0x7F)};
}

// Frame headers without a check word, joint stereo unless `mono`.
// MPEG-1 at 44.1 kHz: bitrate index 5 is 64 kbit/s (208 bytes), 9 is 128 kbit/s (417), 11 is
// 192 kbit/s (626), 14 is 320 kbit/s (1044).
inline std::array<std::uint8_t, 4> mpeg1Header(int bitrateIndex, bool mono = false) {
  return {0xFF, 0xFB, static_cast<std::uint8_t>(bitrateIndex << 4),
          static_cast<std::uint8_t>(mono ? 0xC4 : 0x44)};
}
// MPEG-2 at 22.05 kHz: index 8 is 64 kbit/s (208 bytes), 4 is 32 kbit/s (104).
inline std::array<std::uint8_t, 4> mpeg2Header(int bitrateIndex, bool mono = false) {
  return {0xFF, 0xF3, static_cast<std::uint8_t>(bitrateIndex << 4),
          static_cast<std::uint8_t>(mono ? 0xC4 : 0x44)};
}

// A body no decoder takes for a frame header: bytes below 0x80 that tell frames apart.
inline Bytes body(std::size_t size, int seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = static_cast<std::uint8_t>((seed * 31 + static_cast<int>(i) * 7 + 1) & 0x7F);
  }
  return out;
}

// One frame of the length its header says, its body told apart by `seed`.
inline Bytes frame(const std::array<std::uint8_t, 4>& header, int seed) {
  const std::size_t length = parseMpegFrameHeader(header)->length;
  return Bytes(header.begin(), header.end()) + body(length - 4, seed);
}

// Frames whose bitrate indices cycle through `indices`, made with `headerOf`.
template <typename HeaderOf>
Bytes frames(int count, const std::vector<int>& indices, HeaderOf headerOf) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    out = out + frame(headerOf(indices[static_cast<std::size_t>(i) % indices.size()]), i + 1);
  }
  return out;
}

// What LAME writes in the first frame: an Info/Xing header with `flags`, then its LAME tag with
// the encoder delay and padding (and a tag CRC as LAME computes it), in a frame like `header`.
struct LameFrame {
  std::array<std::uint8_t, 4> header;
  bool constantBitrate = true;
  std::uint32_t flags = 0xF;
  std::uint32_t frames = 0;
  std::uint32_t bytes = 0;
  int delay = 576;
  int padding = 1000;
};
inline Bytes lameInfoFrame(const LameFrame& made) {
  const MpegFrameHeader format = *parseMpegFrameHeader(made.header);
  Bytes out(made.header.begin(), made.header.end());
  out.resize(4 + sideInformationSize(format), 0);
  out = out + text(made.constantBitrate ? "Info" : "Xing") + bigEndian(made.flags, 4);
  if (made.flags & 1) out = out + bigEndian(made.frames, 4);
  if (made.flags & 2) out = out + bigEndian(made.bytes, 4);
  if (made.flags & 4) {
    for (int i = 0; i < 100; ++i) out.push_back(static_cast<std::uint8_t>(i * 256 / 100));
  }
  if (made.flags & 8) out = out + bigEndian(57, 4);  // quality
  out = out + text("LAME3.100") +
        Bytes{0x24, 0x02, 0x5D, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  out = out + Bytes{static_cast<std::uint8_t>(made.delay >> 4),
                    static_cast<std::uint8_t>(((made.delay & 0xF) << 4) | (made.padding >> 8)),
                    static_cast<std::uint8_t>(made.padding)};
  out = out + Bytes{0x00, 0x00, 0x00, 0x00} + bigEndian(made.bytes, 4) + Bytes{0x12, 0x34};
  const std::uint16_t crc = lameCrc(out);
  out = out + bigEndian(crc, 2);
  out.resize(format.length, 0);
  return out;
}

// The check word of a Layer III frame as the standard defines it: CRC-16 with the polynomial
// 0x8005 from 0xFFFF, most significant bit first, over the header's last two bytes and the
// `side` bytes of side information after the check word.
inline std::uint16_t checkWord(const Bytes& frame, std::size_t side) {
  std::uint16_t crc = 0xFFFF;
  Bytes covered{frame[2], frame[3]};
  covered.insert(covered.end(), frame.begin() + 6, frame.begin() + 6 + static_cast<long>(side));
  for (const std::uint8_t byte : covered) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((crc >> 15) & 1) != ((byte >> bit) & 1);
      crc = static_cast<std::uint16_t>(crc << 1);
      if (top) crc ^= 0x8005;
    }
  }
  return crc;
}

inline Bytes id3v1() { return text("TAG") + Bytes(125, ' '); }

}  // namespace velkaro::mp3_test
