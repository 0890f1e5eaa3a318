#include "mp3/info_frame.h"

#include <algorithm>
#include <cstring>

namespace velkaro {
namespace {

// "Xing"/"Info", the flags, the frame count, the byte count and the table of contents.
constexpr std::uint32_t kClaimedFields = 0x7;
constexpr std::size_t kTagSize = 4 + 4 + 4 + 4 + 100;
constexpr std::size_t kLameTagSize = 36;
// A new header has no LAME tag; where one would be the frame holds zeros, never the bytes of a
// frame the cut went through, which could pass for a tag and its encoder delay.
constexpr std::size_t kNewHeaderSize = kTagSize + kLameTagSize;
// The encoder delay and padding: 12 bits each in bytes 21 to 23.
constexpr std::size_t kLamePaddingAt = 22;
// The samples an MPEG audio decoder's synthesis lags behind the stream.
constexpr int kDecoderDelay = 529;
constexpr std::size_t kLameMusicLengthAt = 28;
constexpr std::size_t kLameCrcAt = 34;

void putBigEndian32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

// The header of a frame like `audioHeader` that is `length` bytes long, without a check word.
std::optional<std::array<std::uint8_t, 4>> headerOfLength(const std::uint8_t* audioHeader,
                                                          std::size_t length) {
  for (int index = 1; index < 15; ++index) {
    for (const bool padded : {false, true}) {
      if (frameLengthAt(audioHeader, index, padded) != length) continue;
      return std::array<std::uint8_t, 4>{
          0xFF, static_cast<std::uint8_t>(audioHeader[1] | 0x01),
          static_cast<std::uint8_t>((index << 4) | (audioHeader[2] & 0x0C) | (padded ? 2 : 0)),
          audioHeader[3]};
    }
  }
  return std::nullopt;
}

bool isLayer3(const std::uint8_t* audioHeader) {
  const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(audioHeader);
  return header && header->layer == 3;
}

}  // namespace

InfoToc makeInfoToc(const std::vector<std::int64_t>& frameStarts, std::int64_t streamBytes) {
  return makeInfoToc(
      static_cast<std::int64_t>(frameStarts.size()),
      [&frameStarts](std::int64_t i) { return frameStarts[static_cast<std::size_t>(i)]; },
      streamBytes);
}

InfoToc makeInfoToc(std::int64_t frames, const std::function<std::int64_t(std::int64_t)>& startOf,
                    std::int64_t streamBytes) {
  InfoToc toc{};
  if (frames <= 0 || streamBytes <= 0) return toc;
  for (std::int64_t percent = 0; percent < 100; ++percent) {
    const std::int64_t start = startOf(percent * frames / 100);
    toc[static_cast<std::size_t>(percent)] =
        static_cast<std::uint8_t>(std::min<std::int64_t>(255, start * 256 / streamBytes));
  }
  return toc;
}

std::optional<std::size_t> frameLengthFor(const std::uint8_t* audioHeader, std::size_t bytes) {
  std::optional<std::size_t> best;
  for (int index = 1; index < 15; ++index) {
    for (const bool padded : {false, true}) {
      const std::size_t length = frameLengthAt(audioHeader, index, padded);
      if (length >= bytes && (!best || length < *best)) best = length;
    }
  }
  return best;
}

std::optional<std::size_t> headerFrameLength(const std::uint8_t* audioHeader,
                                             std::size_t tailRoom) {
  if (!isLayer3(audioHeader)) return std::nullopt;
  const std::size_t side = sideInformationSize(*parseMpegFrameHeader(audioHeader));
  return frameLengthFor(audioHeader, 4 + side + kNewHeaderSize + tailRoom);
}

std::vector<std::uint8_t> makeHeaderFrame(const std::uint8_t* audioHeader, std::size_t length,
                                          std::size_t tailRoom, const InfoClaims& claims) {
  const std::optional<std::array<std::uint8_t, 4>> header = headerOfLength(audioHeader, length);
  if (!header || tailRoom > length) return {};
  std::vector<std::uint8_t> frame(length - tailRoom, 0);
  std::memcpy(frame.data(), header->data(), 4);
  const std::size_t at = 4 + sideInformationSize(*parseMpegFrameHeader(header->data()));
  if (at + kTagSize > frame.size()) return {};
  std::memcpy(frame.data() + at, claims.constantBitrate ? "Info" : "Xing", 4);
  putBigEndian32(frame.data() + at + 4, kClaimedFields);
  putBigEndian32(frame.data() + at + 8, claims.frames);
  putBigEndian32(frame.data() + at + 12, claims.bytes);
  std::memcpy(frame.data() + at + 16, claims.toc.data(), claims.toc.size());
  return frame;
}

std::vector<std::uint8_t> makeSilentFrameStart(const std::uint8_t* audioHeader,
                                               std::size_t length) {
  const std::optional<std::array<std::uint8_t, 4>> header = headerOfLength(audioHeader, length);
  if (!header) return {};
  const std::size_t side = sideInformationSize(*parseMpegFrameHeader(header->data()));
  std::vector<std::uint8_t> frame(4 + side, 0);
  std::memcpy(frame.data(), header->data(), 4);
  return frame;
}

std::vector<std::uint8_t> rewriteInfoFrame(std::vector<std::uint8_t> frame,
                                           const MpegFrameHeader& header,
                                           const InfoClaims& claims, bool tailCut) {
  std::size_t at = 4 + sideInformationSize(header);
  if (at + 8 > frame.size()) return frame;
  std::uint8_t* tag = frame.data() + at;
  if (std::memcmp(tag, "Xing", 4) != 0 && std::memcmp(tag, "Info", 4) != 0) return frame;
  const std::uint32_t flags = headerWord(tag + 4);
  at += 8;
  if ((flags & 1) != 0 && at + 4 <= frame.size()) putBigEndian32(frame.data() + at, claims.frames);
  at += (flags & 1) ? 4 : 0;
  if ((flags & 2) != 0 && at + 4 <= frame.size()) putBigEndian32(frame.data() + at, claims.bytes);
  at += (flags & 2) ? 4 : 0;
  if ((flags & 4) != 0 && at + 100 <= frame.size()) {
    std::memcpy(frame.data() + at, claims.toc.data(), claims.toc.size());
  }
  at += (flags & 4) ? 100 : 0;
  at += (flags & 8) ? 4 : 0;

  // The LAME tag names its encoder first, in letters and digits ("LAME3.100", "Lavc60.31").
  if (at + kLameTagSize > frame.size()) return frame;
  std::uint8_t* lame = frame.data() + at;
  for (int i = 0; i < 4; ++i) {
    const bool letter = (lame[i] >= 'A' && lame[i] <= 'Z') || (lame[i] >= 'a' && lame[i] <= 'z');
    const bool digit = lame[i] >= '0' && lame[i] <= '9';
    if (!letter && !digit) return frame;
  }
  if (tailCut) {
    // The encoder's padding went with the tail, but the decoder's own delay did not: the last
    // 529 samples of the signal never come out of the filter bank. Players drop
    // `padding - 529` samples at the end, so the padding that says "nothing more" is 529.
    lame[kLamePaddingAt] = static_cast<std::uint8_t>((lame[kLamePaddingAt] & 0xF0) |
                                                     (kDecoderDelay >> 8));
    lame[kLamePaddingAt + 1] = static_cast<std::uint8_t>(kDecoderDelay & 0xFF);
  }
  putBigEndian32(lame + kLameMusicLengthAt, claims.bytes);
  const std::uint16_t crc = lameCrc(frame.data(), at + kLameCrcAt);
  lame[kLameCrcAt] = static_cast<std::uint8_t>(crc >> 8);
  lame[kLameCrcAt + 1] = static_cast<std::uint8_t>(crc);
  return frame;
}

std::uint16_t lameCrc(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

}  // namespace velkaro
