#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "mp3/frame_header.h"

namespace velkaro {

// The Info/Xing header frame that heads an MPEG audio stream, as it is read and as it is written.
// Decoders play nothing of it; it says how many frames and bytes follow, where each percent of
// the playing time starts, and in its LAME tag which samples a gapless player drops.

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

// A LAME tag: the encoder's name and settings, the gapless fields, the music's length and CRC,
// and its own CRC.
inline constexpr std::size_t kLameTagSize = 36;
using LameTag = std::array<std::uint8_t, kLameTagSize>;

// --- Reading a song's header frame ---

// What an Info (constant bitrate) or Xing (variable bitrate) header claims about the stream.
struct InfoHeader {
  bool constantBitrate = false;
  std::uint32_t frames = 0;            // the audio frames after the header frame
  std::optional<std::uint32_t> bytes;  // the whole stream, header frame included
};

// The Info/Xing header of the frame whose bytes (as many as are at hand) are `frame`, when it
// has one that names its frame count.
std::optional<InfoHeader> readInfoHeader(std::span<const std::uint8_t> frame,
                                         const MpegFrameHeader& header);

// Whether a decoder takes this frame for an Info/Xing header frame and plays nothing of it: a
// Layer III frame whose side information is all zeros (its first two bytes aside) up to an
// "Info" or "Xing" tag, with room for the tag and its flags. It goes by the tag's name alone;
// what the tag's fields say does not matter here.
bool isInfoTagFrame(std::span<const std::uint8_t> frame, const MpegFrameHeader& header);

// The LAME tag of the Info/Xing header frame `frame`, where it has one (its first four bytes name
// the encoder in letters and digits).
std::optional<LameTag> readLameTag(std::span<const std::uint8_t> frame,
                                   const MpegFrameHeader& header);

// The LAME tag's delay and padding in the Info/Xing header frame `frame`, where it has one.
std::optional<GaplessInfo> readLameGapless(std::span<const std::uint8_t> frame,
                                           const MpegFrameHeader& header);

// The music CRC the LAME tag of the header frame `frame` names, where it has one.
std::optional<std::uint16_t> lameMusicCrc(const std::vector<std::uint8_t>& frame,
                                          const MpegFrameHeader& header);

// --- Writing a header frame for a cut ---

// The table of contents of an Info/Xing header: for each percent of the playing time, where that
// frame starts, in 256ths of the stream's bytes.
using InfoToc = std::array<std::uint8_t, 100>;

// `frameStarts`: where each audio frame starts, counted from the start of the header frame;
// `streamBytes`: the header frame and all audio frames.
InfoToc makeInfoToc(const std::vector<std::int64_t>& frameStarts, std::int64_t streamBytes);
// The same for `frames` frames whose starts `startOf` gives by index: only a hundred of them are
// asked for, so a long song's starts need not all be listed.
InfoToc makeInfoToc(std::int64_t frames, const std::function<std::int64_t(std::int64_t)>& startOf,
                    std::int64_t streamBytes);

// What a header frame says of the stream that follows it.
struct InfoClaims {
  bool constantBitrate = false;  // "Info" rather than "Xing"
  std::uint32_t frames = 0;      // audio frames after the header frame
  std::uint32_t bytes = 0;       // the header frame and the audio frames
  InfoToc toc{};
  // The LAME tag's fields: the samples a gapless player drops, and the CRC of the audio frames'
  // bytes (all that follows the header frame up to the end of the last frame).
  GaplessInfo gapless;
  std::uint16_t musicCrc = 0;
  // The song's own LAME tag, carried over into a new header frame where its encoder is one whose
  // gapless fields players honour; otherwise the new frame's tag names no settings.
  std::optional<LameTag> encoderTag;
};

// The length of a new header frame for the stream whose frames have the header `audioHeader`,
// big enough for the header and `tailRoom` bytes more after it; empty where no frame of that
// stream is (a Layer I or II stream, whose decoders know no such header, or more room than the
// longest frame has).
// With `sameBitrate`, a frame at the bitrate of `audioHeader` where one is big enough: a stream
// of constant bitrate stays one.
std::optional<std::size_t> headerFrameLength(std::span<const std::uint8_t, 4> audioHeader,
                                             std::size_t tailRoom, bool sameBitrate = false);

// The first `length - tailRoom` bytes of a header frame of `length` bytes: a frame of the
// stream's version, layer, sample rate and channel mode whose side information is all zeros, so
// that a decoder that does not know the header plays it as silence, with the Info/Xing header
// (frame count, byte count, table of contents) and a LAME tag that players honour. The rest of
// the frame is zeros; the `tailRoom` bytes that complete it are whatever follows.
std::vector<std::uint8_t> makeHeaderFrame(std::span<const std::uint8_t, 4> audioHeader,
                                          std::size_t length, std::size_t tailRoom,
                                          const InfoClaims& claims);

// The start of a silent frame of `length` bytes: the frame header, its check word where
// `audioHeader` has one, and side information of all zeros; the rest of the frame is whatever
// follows.
std::vector<std::uint8_t> makeSilentFrameStart(std::span<const std::uint8_t, 4> audioHeader,
                                               std::size_t length);

// The length of a frame of the stream whose frames have the header `audioHeader` that holds
// at least `bytes`; empty where none does.
std::optional<std::size_t> frameLengthFor(std::span<const std::uint8_t, 4> audioHeader,
                                          std::size_t bytes, bool sameBitrate = false);

// A copy of an encoder's Info/Xing header frame with the frame count, the byte count and the
// table of contents of the stream it now heads, as far as the header has those fields. Its LAME
// tag, where there is one, gets the claims' gapless fields, music length and music CRC, and its
// own CRC made anew.
std::vector<std::uint8_t> rewriteInfoFrame(std::vector<std::uint8_t> frame,
                                           const MpegFrameHeader& header, const InfoClaims& claims);

// Says in the LAME tag of the header frame `frame` that the level of the audio frames after it
// was changed by `gainSteps` steps of 1.5 dB (its "MP3 Gain" field, added to what it held) and
// that their bytes now have the CRC `musicCrc`; the tag's own CRC is made anew. False, with the
// frame as it was, where it has no LAME tag or the sum leaves the field's range.
bool setLameLevel(std::vector<std::uint8_t>& frame, const MpegFrameHeader& header,
                  std::uint16_t musicCrc, int gainSteps);

}  // namespace velkaro
