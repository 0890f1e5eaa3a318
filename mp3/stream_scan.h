#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "mp3/audio_region.h"
#include "mp3/frame_header.h"
#include "mp3/info_frame.h"
#include "mp3/song_window.h"

namespace velkaro {

// Where a song of another MPEG version or sample rate follows in the same file (songs joined end
// to end): the index of its first frame, and that frame's format.
struct FormatChange {
  std::size_t frame = 0;
  MpegFrameHeader format;
};

// The MPEG audio frames of a song as a decoder finds them: every frame header that follows its
// predecessor and is followed in turn by the next one, and where bytes between frames (a gap of
// zeros, junk, a frame cut short) break the chain, the next place where a run of frames of the
// same stream starts again. The channel mode may change from frame to frame; the layer stays.
struct MpegStream {
  MpegFrameHeader format;                      // the first frame's
  std::array<std::uint8_t, 4> formatHeader{};  // the first frame's header bytes
  // Where the version or sample rate changes; empty for a song of one format, as most are.
  std::vector<FormatChange> formatChanges;
  // File offsets and lengths of the frames, in order.
  std::vector<std::int64_t> frames;
  std::vector<std::uint16_t> lengths;
  // The first frame is an Info/Xing header frame: decoders play nothing of it.
  bool infoFrame = false;
  // What that header claims, and the LAME tag's delay and padding, where it has them.
  std::optional<InfoHeader> info;
  std::optional<GaplessInfo> gapless;
  // Every audio frame has the bitrate of the first audio frame.
  bool constantBitrate = true;
  CrcTrail crcTrail;

  // The frames that play: all but the Info header frame.
  std::int64_t audioFrames() const {
    return static_cast<std::int64_t>(frames.size()) - (infoFrame ? 1 : 0);
  }
  std::int64_t frameEnd(std::size_t index) const { return frames[index] + lengths[index]; }
  // The version, layer, sample rate and samples per frame of the frame `index` (its bitrate,
  // length and channel mode are the first frame of its part's).
  const MpegFrameHeader& formatOf(std::size_t index) const;
  // The first frame of the part of one format that frame `index` belongs to.
  std::size_t partStart(std::size_t index) const;
  // The first format change after frame `index`, which ends the part that frame belongs to;
  // formatChanges.end() where that part is the last.
  std::vector<FormatChange>::const_iterator changeAfter(std::size_t index) const;
  // The first frame that starts at or after the file offset `offset`; frames.size() where none
  // does.
  std::size_t frameFrom(std::int64_t offset) const;
};

// Where the audio region's first frame starts, by the same rule as the walk below: a run of
// consistent frame headers, within 64 KB of the region's start. Empty for anything that is no
// MPEG audio; the walk may still find that the frames from there are no song.
std::optional<std::int64_t> findFirstMpegFrame(const AudioRegion& region, const ReadAt& readAt);
bool looksLikeMpegAudio(const AudioRegion& region, const ReadAt& readAt);

// Walks the frames of the audio region. The first frame may lie after up to 64 KB of junk; a
// run of consistent frames must start there, longer the further in it lies, so that no other
// kind of file passes for MPEG audio. Frames that start further in than the longest frame of
// their format, with no Info/Xing header ahead of them, must also be at least a quarter as many
// bytes as those around them that are not zeros: a short run deep inside a program or a library
// is not a song. Empty when there is no such run, when the frames found are no song, or when
// reading fails (`readFailed` is then set).
// `dataFrom`, where given, tells where the next bytes that are not a hole of a sparse file lie:
// a hole reads as zeros, so no frame starts in it. `whole`, where given, is the whole file in
// memory, which the walk then reads in place.
using DataFrom = std::function<std::int64_t(std::int64_t offset)>;
std::optional<MpegStream> scanMpegStream(const AudioRegion& region, const ReadAt& readAt,
                                         bool& readFailed, const DataFrom& dataFrom = {},
                                         std::span<const std::uint8_t> whole = {});

}  // namespace velkaro
