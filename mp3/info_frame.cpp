#include "mp3/info_frame.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "mp3/bytes.h"
#include "mp3/lame_crc.h"

namespace velkaro {
namespace {

// "Xing"/"Info", the flags, the frame count, the byte count, the table of contents and the
// quality: every field LAME writes, so that each reader finds the LAME tag where LAME puts it.
constexpr std::uint32_t kClaimedFields = 0xF;
constexpr std::size_t kTagSize = 4 + 4 + 4 + 4 + 100 + 4;
constexpr std::size_t kNewHeaderSize = kTagSize + kLameTagSize;
// Within the LAME tag: the encoder's name, the tag revision and bitrate method, the delay and
// padding (12 bits each), the music's length and CRC, and the tag's own CRC of all the frame's
// bytes before it.
constexpr std::size_t kLameMethodAt = 9;
constexpr std::size_t kLameDelayAt = 21;
constexpr std::size_t kLameGainAt = 25;
constexpr std::size_t kLameMusicLengthAt = 28;
constexpr std::size_t kLameMusicCrcAt = 32;
constexpr std::size_t kLameCrcAt = 34;
constexpr int kLameMethodConstant = 1;
constexpr int kLameFieldLimit = 0xFFF;

// Whether `bytes` start with the four letters of `tag`.
bool startsWith(std::span<const std::uint8_t> bytes, const char (&tag)[5]) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
}

// Where the LAME tag of an Info/Xing header frame starts, where it has one.
std::optional<std::size_t> lameTagAt(std::span<const std::uint8_t> frame,
                                     const MpegFrameHeader& header) {
  std::size_t at = 4 + sideInformationSize(header);
  if (at + 8 > frame.size()) return std::nullopt;
  const std::span<const std::uint8_t> tag = frame.subspan(at);
  if (!startsWith(tag, "Xing") && !startsWith(tag, "Info")) return std::nullopt;
  const std::uint32_t flags = readBigEndian32(tag.subspan(4));
  at += 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) +
        ((flags & 8) ? 4 : 0);
  if (at + kLameTagSize > frame.size()) return std::nullopt;
  // The tag names its encoder first, in letters and digits ("LAME3.100", "Lavc60.31").
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t c = frame[at + i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9')) return std::nullopt;
  }
  return at;
}

}  // namespace

std::optional<InfoHeader> readInfoHeader(std::span<const std::uint8_t> frame,
                                         const MpegFrameHeader& header) {
  if (header.layer != 3) return std::nullopt;
  const std::size_t at = 4 + sideInformationSize(header);
  const std::size_t limit = std::min(frame.size(), header.length);
  if (at + 12 > limit) return std::nullopt;
  const std::span<const std::uint8_t> tag = frame.subspan(at, limit - at);
  InfoHeader info;
  if (startsWith(tag, "Info")) {
    info.constantBitrate = true;
  } else if (!startsWith(tag, "Xing")) {
    return std::nullopt;
  }
  const std::uint32_t flags = readBigEndian32(tag.subspan(4));
  if ((flags & 1) == 0) return std::nullopt;
  info.frames = readBigEndian32(tag.subspan(8));
  if ((flags & 2) != 0 && tag.size() >= 16) info.bytes = readBigEndian32(tag.subspan(12));
  return info;
}

bool isInfoTagFrame(std::span<const std::uint8_t> frame, const MpegFrameHeader& header) {
  if (header.layer != 3) return false;
  const std::size_t tagAt = sideInformationSize(header);
  const std::size_t body = header.length - 4;
  if (body < tagAt + 8 || frame.size() < 4 + tagAt + 4) return false;
  const std::span<const std::uint8_t> side = frame.subspan(4);
  for (std::size_t i = 2; i < tagAt; ++i) {
    if (side[i] != 0) return false;
  }
  return startsWith(side.subspan(tagAt), "Info") || startsWith(side.subspan(tagAt), "Xing");
}

std::optional<LameTag> readLameTag(std::span<const std::uint8_t> frame,
                                   const MpegFrameHeader& header) {
  const std::span<const std::uint8_t> own = frame.first(std::min(frame.size(), header.length));
  const std::optional<std::size_t> at = lameTagAt(own, header);
  if (!at) return std::nullopt;
  LameTag tag;
  std::copy_n(own.begin() + static_cast<std::ptrdiff_t>(*at), tag.size(), tag.begin());
  return tag;
}

std::optional<GaplessInfo> readLameGapless(std::span<const std::uint8_t> frame,
                                           const MpegFrameHeader& header) {
  const std::optional<LameTag> tag = readLameTag(frame, header);
  if (!tag) return std::nullopt;
  const std::uint8_t* d = tag->data() + kLameDelayAt;
  return GaplessInfo{(d[0] << 4) | (d[1] >> 4), ((d[1] & 0x0F) << 8) | d[2]};
}

std::optional<std::uint16_t> lameMusicCrc(const std::vector<std::uint8_t>& frame,
                                          const MpegFrameHeader& header) {
  const std::optional<std::size_t> at = lameTagAt(frame, header);
  if (!at) return std::nullopt;
  return readBigEndian16(std::span(frame).subspan(*at + kLameMusicCrcAt));
}

namespace {

// ffmpeg honours a LAME tag's gapless fields only where the encoder is named "LAME", "Lavf" or
// "Lavc", GStreamer only where it is "LAME"; mpg123 takes any. A tag written here is named so
// that all of them do, and claims no version of that encoder.
constexpr char kOwnEncoderName[] = "LAME     ";

// The header of a frame like `audioHeader` that is `length` bytes long. It carries a check word
// where `audioHeader` does: some players take a frame without one for another stream.
std::optional<std::array<std::uint8_t, 4>> headerOfLength(
    std::span<const std::uint8_t, 4> audioHeader, std::size_t length) {
  for (int index = 1; index < 15; ++index) {
    for (const bool padded : {false, true}) {
      if (frameLengthAt(audioHeader, index, padded) != length) continue;
      return std::array<std::uint8_t, 4>{
          0xFF, audioHeader[1],
          static_cast<std::uint8_t>((index << 4) | (audioHeader[2] & 0x0C) | (padded ? 2 : 0)),
          audioHeader[3]};
    }
  }
  return std::nullopt;
}

// The check word of a Layer III frame that has one: CRC-16 (polynomial 0x8005, from 0xFFFF) of
// the header's last two bytes and the side information after the check word.
void setCheckWord(std::vector<std::uint8_t>& frame, std::size_t side) {
  if ((frame[1] & 0x01) != 0 || frame.size() < 6 + side) return;
  std::uint16_t crc = 0xFFFF;
  const auto add = [&crc](std::uint8_t byte) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x8005)
                                : static_cast<std::uint16_t>(crc << 1);
    }
  };
  add(frame[2]);
  add(frame[3]);
  for (std::size_t i = 6; i < 6 + side; ++i) add(frame[i]);
  writeBigEndian16(std::span(frame).subspan(4), crc);
}

bool isLayer3(std::span<const std::uint8_t, 4> audioHeader) {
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

std::optional<std::size_t> frameLengthFor(std::span<const std::uint8_t, 4> audioHeader,
                                          std::size_t bytes, bool sameBitrate) {
  if (sameBitrate) {
    for (const bool padded : {false, true}) {
      const std::size_t length = frameLengthAt(audioHeader, audioHeader[2] >> 4, padded);
      if (length >= bytes) return length;
    }
  }
  std::optional<std::size_t> best;
  for (int index = 1; index < 15; ++index) {
    for (const bool padded : {false, true}) {
      const std::size_t length = frameLengthAt(audioHeader, index, padded);
      if (length >= bytes && (!best || length < *best)) best = length;
    }
  }
  return best;
}

std::optional<std::size_t> headerFrameLength(std::span<const std::uint8_t, 4> audioHeader,
                                             std::size_t tailRoom, bool sameBitrate) {
  if (!isLayer3(audioHeader)) return std::nullopt;
  const std::size_t side = sideInformationSize(*parseMpegFrameHeader(audioHeader));
  return frameLengthFor(audioHeader, 4 + side + kNewHeaderSize + tailRoom, sameBitrate);
}

std::vector<std::uint8_t> makeHeaderFrame(std::span<const std::uint8_t, 4> audioHeader,
                                          std::size_t length, std::size_t tailRoom,
                                          const InfoClaims& claims) {
  const std::optional<std::array<std::uint8_t, 4>> header = headerOfLength(audioHeader, length);
  if (!header || tailRoom > length) return {};
  std::vector<std::uint8_t> frame(length - tailRoom, 0);
  std::memcpy(frame.data(), header->data(), 4);
  std::size_t at = 4 + sideInformationSize(*parseMpegFrameHeader(*header));
  if (at + kNewHeaderSize > frame.size()) return {};
  std::memcpy(frame.data() + at, claims.constantBitrate ? "Info" : "Xing", 4);
  writeBigEndian32(std::span(frame).subspan(at + 4), kClaimedFields);
  at += kTagSize;
  LameTag tag{};
  if (claims.encoderTag && std::memcmp(claims.encoderTag->data(), "LAME", 4) == 0) {
    tag = *claims.encoderTag;
    // A tag that says constant bitrate over frames that are not makes readers give up on the
    // length (mediainfo shows none).
    const bool saysConstant = (tag[kLameMethodAt] & 0x0F) == kLameMethodConstant;
    if (saysConstant && !claims.constantBitrate) tag[kLameMethodAt] &= 0xF0;
  } else {
    std::memcpy(tag.data(), kOwnEncoderName, 9);
    tag[kLameMethodAt] = claims.constantBitrate ? kLameMethodConstant : 0;
  }
  std::memcpy(frame.data() + at, tag.data(), tag.size());
  // As LAME does, the tag starts where the side information would end without a check word, and
  // the check word covers the side information's span after it, the tag's first bytes included.
  setCheckWord(frame, sideInformationSize(*parseMpegFrameHeader(*header)));
  // The counts, the table and the LAME tag's fields as a rewrite of an encoder's frame sets them.
  return rewriteInfoFrame(std::move(frame), *parseMpegFrameHeader(*header), claims);
}

std::vector<std::uint8_t> makeSilentFrameStart(std::span<const std::uint8_t, 4> audioHeader,
                                               std::size_t length) {
  const std::optional<std::array<std::uint8_t, 4>> header = headerOfLength(audioHeader, length);
  if (!header) return {};
  const std::size_t side = sideInformationSize(*parseMpegFrameHeader(*header));
  std::vector<std::uint8_t> frame(sideInformationStart(*header) + side, 0);
  std::memcpy(frame.data(), header->data(), 4);
  setCheckWord(frame, side);
  return frame;
}

namespace {

// Writes the claims into the Info/Xing header frame `frame`; false where it has no such header.
bool writeInfoFields(std::vector<std::uint8_t>& frame, const MpegFrameHeader& header,
                     const InfoClaims& claims) {
  std::size_t at = 4 + sideInformationSize(header);
  if (at + 8 > frame.size()) return false;
  const std::span<const std::uint8_t> tag = std::span(frame).subspan(at);
  if (!startsWith(tag, "Xing") && !startsWith(tag, "Info")) return false;
  const std::uint32_t flags = readBigEndian32(tag.subspan(4));
  at += 8;
  if ((flags & 1) != 0 && at + 4 <= frame.size()) {
    writeBigEndian32(std::span(frame).subspan(at), claims.frames);
  }
  at += (flags & 1) ? 4 : 0;
  if ((flags & 2) != 0 && at + 4 <= frame.size()) {
    writeBigEndian32(std::span(frame).subspan(at), claims.bytes);
  }
  at += (flags & 2) ? 4 : 0;
  if ((flags & 4) != 0 && at + 100 <= frame.size()) {
    std::memcpy(frame.data() + at, claims.toc.data(), claims.toc.size());
  }

  const std::optional<std::size_t> lameAt = lameTagAt(frame, header);
  if (!lameAt) return true;
  const std::span<std::uint8_t> lame = std::span(frame).subspan(*lameAt);
  const int delay = std::clamp(claims.gapless.delay, 0, kLameFieldLimit);
  const int padding = std::clamp(claims.gapless.padding, 0, kLameFieldLimit);
  lame[kLameDelayAt] = static_cast<std::uint8_t>(delay >> 4);
  lame[kLameDelayAt + 1] = static_cast<std::uint8_t>(((delay & 0x0F) << 4) | (padding >> 8));
  lame[kLameDelayAt + 2] = static_cast<std::uint8_t>(padding & 0xFF);
  writeBigEndian32(lame.subspan(kLameMusicLengthAt), claims.bytes);
  writeBigEndian16(lame.subspan(kLameMusicCrcAt), claims.musicCrc);
  const std::uint16_t crc = lameCrc(std::span(frame).first(*lameAt + kLameCrcAt));
  writeBigEndian16(lame.subspan(kLameCrcAt), crc);
  return true;
}

}  // namespace

std::vector<std::uint8_t> rewriteInfoFrame(std::vector<std::uint8_t> frame,
                                           const MpegFrameHeader& header,
                                           const InfoClaims& claims) {
  // A song's own header frame may carry a check word that does not hold (a damaged song); the
  // one written holds, as decoders that check it would drop the frame otherwise. It is written
  // first: the LAME tag's CRC covers it.
  std::vector<std::uint8_t> rewritten = frame;
  if (rewritten.size() >= 4) {
    const std::optional<MpegFrameHeader> own = parseMpegFrameHeader(rewritten);
    if (own && own->layer == 3) setCheckWord(rewritten, sideInformationSize(*own));
  }
  if (!writeInfoFields(rewritten, header, claims)) return frame;
  return rewritten;
}

bool setLameLevel(std::vector<std::uint8_t>& frame, const MpegFrameHeader& header,
                  std::uint16_t musicCrc, int gainSteps) {
  const std::optional<std::size_t> at = lameTagAt(frame, header);
  if (!at) return false;
  const std::span<std::uint8_t> lame = std::span(frame).subspan(*at);
  // A signed count of steps, as a gain editor writes it.
  const int gain = static_cast<std::int8_t>(lame[kLameGainAt]) + gainSteps;
  if (gain < -128 || gain > 127) return false;
  lame[kLameGainAt] = static_cast<std::uint8_t>(static_cast<std::int8_t>(gain));
  writeBigEndian16(lame.subspan(kLameMusicCrcAt), musicCrc);
  writeBigEndian16(lame.subspan(kLameCrcAt), lameCrc(std::span(frame).first(*at + kLameCrcAt)));
  return true;
}

}  // namespace velkaro
