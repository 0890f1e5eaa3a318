#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "mp3/frame_header.h"

namespace velkaro {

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

// What a new header frame says of the stream that follows it.
struct InfoClaims {
  bool constantBitrate = false;  // "Info" rather than "Xing"
  std::uint32_t frames = 0;      // audio frames after the header frame
  std::uint32_t bytes = 0;       // the header frame and the audio frames
  InfoToc toc{};
};

// The length of a new header frame for the stream whose frames have the header `audioHeader`,
// big enough for the header and `tailRoom` bytes more after it; empty where no frame of that
// stream is (a Layer I or II stream, whose decoders know no such header, or more room than the
// longest frame has).
std::optional<std::size_t> headerFrameLength(const std::uint8_t* audioHeader, std::size_t tailRoom);

// The first `length - tailRoom` bytes of a header frame of `length` bytes: a frame of the
// stream's version, layer, sample rate and channel mode whose side information is all zeros, so
// that a decoder that does not know the header plays it as silence, and the Info/Xing header
// with the frame count, the byte count and the table of contents. The rest of the frame is
// zeros; the `tailRoom` bytes that complete it are whatever follows.
std::vector<std::uint8_t> makeHeaderFrame(const std::uint8_t* audioHeader, std::size_t length,
                                          std::size_t tailRoom, const InfoClaims& claims);

// A silent frame of `length` bytes' first `length - tailRoom`: the frame header and side
// information of all zeros; the rest of the frame is whatever follows.
std::vector<std::uint8_t> makeSilentFrameStart(const std::uint8_t* audioHeader,
                                               std::size_t length);

// The length of a frame of the stream whose frames have the header `audioHeader` that holds
// at least `bytes`; empty where none does.
std::optional<std::size_t> frameLengthFor(const std::uint8_t* audioHeader, std::size_t bytes);

// A copy of an encoder's Info/Xing header frame with the frame count, the byte count and the
// table of contents of the stream it now heads, as far as the header has those fields. Its LAME
// tag, where there is one, gets the music length, drops the encoder's padding when `tailCut`
// (the padding was at the end, which is gone; the padding left names only the decoder's delay,
// which every stream ends with) and has its CRC made anew; the CRC of the music
// stays as it was (only a decoder that checks the whole stream against it would tell, and
// making it anew would mean reading every byte of the song).
std::vector<std::uint8_t> rewriteInfoFrame(std::vector<std::uint8_t> frame,
                                           const MpegFrameHeader& header,
                                           const InfoClaims& claims, bool tailCut);

// CRC-16 with the polynomial 0x8005, bits reflected, starting from 0: the LAME tag's.
std::uint16_t lameCrc(const std::uint8_t* bytes, std::size_t length);

}  // namespace velkaro
