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
inline std::uint32_t headerWord(const std::uint8_t* p) { return readBigEndian32({p, 4}); }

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
std::size_t frameLengthAt(const std::uint8_t* header, int bitrateIndex, bool padded);

// The mean length of frames at this frame's bitrate; padding makes up the fraction.
double meanFrameLength(const MpegFrameHeader& frame);

// Where a Layer III frame's side information starts: after the four header bytes and, in a frame
// that carries one, the check word.
inline std::size_t sideInformationStart(const std::uint8_t* header) {
  return (header[1] & 0x01) != 0 ? 4 : 6;
}

// How many bytes before its own side information a Layer III frame's audio data starts: it may
// begin in the frames before it (the bit reservoir), counting only the bytes of theirs that
// follow their side information. `frame` holds at least the side information's first two bytes.
int mainDataBegin(const std::uint8_t* frame, const MpegFrameHeader& header);

// Whether a Layer III frame carries no audio data at all: every granule of every channel is
// empty, so that it decodes to silence, but for what the frame before it leaves ringing.
// `frame` holds at least the header and the side information.
bool carriesNoAudioData(const std::uint8_t* frame, const MpegFrameHeader& header);

// Where a Layer III frame's side information ends, counted from the end of the four header
// bytes and without the check word even when the frame has one: an Info/Xing tag sits there.
std::size_t sideInformationSize(const MpegFrameHeader& frame);

// The encoder's delay and padding that a LAME tag names: samples a gapless player drops at the
// start and at the end (the padding counts the decoder's own delay of 529 samples as well).
struct GaplessInfo {
  int delay = 0;
  int padding = 0;
  bool operator==(const GaplessInfo&) const = default;
};

// The samples by which an MPEG audio decoder's synthesis lags behind the stream; gapless players
// drop them at the start on top of the encoder's delay.
inline constexpr int kDecoderDelay = 529;

// What an Info (constant bitrate) or Xing (variable bitrate) header claims about the stream.
struct InfoHeader {
  bool constantBitrate = false;
  std::uint32_t frames = 0;            // the audio frames after the header frame
  std::optional<std::uint32_t> bytes;  // the whole stream, header frame included
};

// The Info/Xing header of the frame at `frame` (of which `available` bytes are at hand), when it
// has one that names its frame count.
std::optional<InfoHeader> readInfoHeader(const std::uint8_t* frame, std::size_t available,
                                         const MpegFrameHeader& header);

// Whether a decoder takes this frame for an Info/Xing header frame and plays nothing of it: a
// Layer III frame whose side information is all zeros (its first two bytes aside) up to an
// "Info" or "Xing" tag, with room for the tag and its flags. It goes by the tag's name alone;
// what the tag's fields say does not matter here.
bool isInfoTagFrame(const std::uint8_t* frame, std::size_t available,
                    const MpegFrameHeader& header);

}  // namespace velkaro
