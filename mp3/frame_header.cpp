/*
 * Reads the four header bytes of an MPEG audio frame into its version, layer, bitrate, sample
 * rate, channel mode and byte length, using bitrate and sample-rate tables indexed by the header's
 * bit fields. frameLengthAt rewrites the third header byte with another bitrate index and padding
 * bit, then parses it again. meanFrameLength gives the same length as a fraction without padding.
 * The Layer III helpers find the side information through sideInformationStart, then read its
 * fields bit by bit.
 */
#include "mp3/frame_header.h"

#include <array>

namespace velkaro {

std::optional<MpegFrameHeader> parseMpegFrameHeader(std::span<const std::uint8_t> header) {
  if (header.size() < 4) return std::nullopt;
  const std::uint8_t* p = header.data();
  // The sync word is eleven set bits: all of byte 0 and the top three bits of byte 1.
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (p[1] >> 3) & 3;
  const int layerBits = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  // Refuses the reserved version and layer values, free format (0), the forbidden bitrate (15) and
  // the reserved sample rate.
  if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  // Indexed as [MPEG-1 or not][layer - 1][bitrate index]; column 0 is never read, since index 0
  // was refused above.
  static constexpr int kKbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int kBaseRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  MpegFrameHeader h;
  h.version = version;
  h.layer = 4 - layerBits;
  h.bitrate = kKbps[mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex] * 1000;
  // MPEG-2 halves the base rate and MPEG-2.5 quarters it: version 0 with rate index 0 gives 44100
  // >> 2 = 11025.
  h.sampleRate = kBaseRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  h.mono = (p[3] >> 6) == 3;
  const int padding = (p[2] >> 1) & 1;
  if (h.layer == 1) {
    h.samplesPerFrame = 384;
    const int slots = 12 * h.bitrate / h.sampleRate + padding;
    h.length = static_cast<std::size_t>(slots) * 4;
  } else {
    const bool halfFrames = h.layer == 3 && !mpeg1;
    h.samplesPerFrame = halfFrames ? 576 : 1152;
    // Integer division drops the fraction: MPEG-1 Layer III at 128 kbit/s and 44100 Hz gives 417,
    // or 418 when padded.
    const int bytes = (halfFrames ? 72 : 144) * h.bitrate / h.sampleRate + padding;
    h.length = static_cast<std::size_t>(bytes);
  }
  return h;
}

std::size_t frameLengthAt(std::span<const std::uint8_t, 4> header, int bitrateIndex, bool padded) {
  const std::array<std::uint8_t, 4> bytes = {
      header[0], header[1],
      static_cast<std::uint8_t>((bitrateIndex << 4) | (header[2] & 0x0D) | (padded ? 2 : 0)),
      header[3]};
  const std::optional<MpegFrameHeader> frame = parseMpegFrameHeader(bytes);
  return frame ? frame->length : 0;
}

double meanFrameLength(const MpegFrameHeader& frame) {
  // 48 is Layer I's 12 slots times 4 bytes; 128 kbit/s at 44100 Hz in Layer III gives about
  // 417.96.
  const double coefficient = frame.layer == 1                           ? 48.0
                             : (frame.layer == 3 && frame.version != 3) ? 72.0
                                                                        : 144.0;
  return coefficient * frame.bitrate / frame.sampleRate;
}

std::size_t sideInformationSize(const MpegFrameHeader& frame) {
  return frame.version == 3 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
}

int mainDataBegin(std::span<const std::uint8_t> frame, const MpegFrameHeader& header) {
  if (frame.size() < 4) return 0;
  const std::size_t start = sideInformationStart(frame.first<4>());
  if (frame.size() < start + 2) return 0;
  const std::span<const std::uint8_t> side = frame.subspan(start);
  // Nine bits in MPEG-1, eight in MPEG-2 and 2.5.
  return header.version == 3 ? (side[0] << 1) | (side[1] >> 7) : side[0];
}

bool carriesNoAudioData(std::span<const std::uint8_t> frame, const MpegFrameHeader& header) {
  if (frame.size() < 4) return false;
  const std::size_t start = sideInformationStart(frame.first<4>());
  // Taken from the frame's own bytes, not from `header`, whose channel mode may belong to another
  // frame.
  const bool mono = (frame[3] >> 6) == 3;
  // The side information's size goes by the frame's own channel mode.
  MpegFrameHeader own = header;
  own.mono = mono;
  if (frame.size() < start + sideInformationSize(own)) return false;
  const std::span<const std::uint8_t> side = frame.subspan(start);
  const int channels = mono ? 1 : 2;
  const bool mpeg1 = header.version == 3;
  // What comes before the first granule: the reservoir's pointer, the private bits and, in
  // MPEG-1, the scale factor selection; then each granule of each channel, its data's length
  // first.
  std::size_t bit = mpeg1 ? 9 + (mono ? 5 : 3) + 4 * channels : 8 + (mono ? 1 : 2);
  // Each channel's entry in each granule has this many bits, starting with a 12-bit data length.
  const std::size_t perGranule = mpeg1 ? 59 : 63;
  for (int granule = 0; granule < (mpeg1 ? 2 : 1); ++granule) {
    for (int channel = 0; channel < channels; ++channel, bit += perGranule) {
      int length = 0;
      // Reads the 12 bits most significant first, across byte boundaries; the size check above
      // keeps them inside `side`.
      for (std::size_t b = bit; b < bit + 12; ++b) {
        length = (length << 1) | ((side[b / 8] >> (7 - b % 8)) & 1);
      }
      if (length != 0) return false;
    }
  }
  return true;
}

}  // namespace velkaro
