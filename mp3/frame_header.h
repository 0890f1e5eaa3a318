#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mp3/bytes.h"

namespace velkaro {

// Layer II at 160 kbit/s and 8 kHz gives the longest frame any MPEG audio stream can have.
inline constexpr std::size_t kMaxFrameLength = 2881;

// The four header bytes of a frame as one big-endian word.
inline std::uint32_t headerWord(std::span<const std::uint8_t, 4> header) {
  return readBigEndian32(header);
}

// What of a frame header stays the same through one stream: the sync word, MPEG version, layer
// and sample rate. The protection bit may change from frame to frame.
inline constexpr std::uint32_t kStreamBits = 0xFFFE0C00;

inline bool monoHeader(std::uint32_t header) { return ((header >> 6) & 3) == 3; }

// What the four header bytes of an MPEG audio frame say.
struct MpegFrameHeader {
  int version = 0;  // the two version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer = 0;    // 1, 2 or 3
  int bitrate = 0;  // bits per second
  int sampleRate = 0;
  int samplesPerFrame = 0;
  bool mono = false;
  std::size_t length = 0;  // the whole frame, header included
};

// Empty for anything but a frame header of fixed bitrate (free-format streams, all but extinct,
// have no length to be read from the header), and for fewer than the header's four bytes.
std::optional<MpegFrameHeader> parseMpegFrameHeader(std::span<const std::uint8_t> header);

// The length of a frame like the one whose header is `header` at another bitrate index (1 to
// 14), with or without its padding slot; 0 where there is no such frame.
std::size_t frameLengthAt(std::span<const std::uint8_t, 4> header, int bitrateIndex, bool padded);

// The mean length of frames at this frame's bitrate; padding makes up the fraction.
double meanFrameLength(const MpegFrameHeader& frame);

// Where a Layer III frame's side information starts: after the four header bytes and, in a frame
// that carries one, the check word.
inline std::size_t sideInformationStart(std::span<const std::uint8_t, 4> header) {
  return (header[1] & 0x01) != 0 ? 4 : 6;
}

// How many bytes before its own side information a Layer III frame's audio data starts: it may
// begin in the frames before it (the bit reservoir), counting only the bytes of theirs that
// follow their side information. 0 where `frame` does not reach the side information's first two
// bytes.
int mainDataBegin(std::span<const std::uint8_t> frame, const MpegFrameHeader& header);

// Whether a Layer III frame carries no audio data at all: every granule of every channel is
// empty, so that it decodes to silence, but for what the frame before it leaves ringing.
// False where `frame` does not reach the end of the side information.
bool carriesNoAudioData(std::span<const std::uint8_t> frame, const MpegFrameHeader& header);

// Where a Layer III frame's side information ends, counted from the end of the four header
// bytes and without the check word even when the frame has one: an Info/Xing tag sits there.
std::size_t sideInformationSize(const MpegFrameHeader& frame);

}  // namespace velkaro
