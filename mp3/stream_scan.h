#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "mp3/audio_region.h"
#include "mp3/frame_header.h"

namespace velkaro {

// The LAME tag's CRC of a song's bytes from `from` on, as the walk of its frames read them:
// `marks[k]` is the CRC of the `k * kSpacing` bytes from `from`, for as far as the walk read
// every byte in order. A cut takes the CRC of its kept audio from these marks and the few bytes
// it reads at its two ends, rather than reading all of it again.
struct CrcTrail {
  static constexpr std::int64_t kSpacing = 8 * 1024;
  std::int64_t from = 0;
  std::vector<std::uint16_t> marks;
};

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
  MpegFrameHeader format;  // the first frame's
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
};

// Where the audio region's first frame starts, by the same rule as the walk below: a run of
// consistent frame headers, within 64 KB of the region's start. Empty for anything that is no
// MPEG audio.
std::optional<std::int64_t> findFirstMpegFrame(const AudioRegion& region, const ReadAt& readAt);
bool looksLikeMpegAudio(const AudioRegion& region, const ReadAt& readAt);

// Walks the frames of the audio region. The first frame may lie after up to 64 KB of junk; a
// run of consistent frames must start there, longer the further in it lies, so that no other
// kind of file passes for MPEG audio. Empty when there is no such run, or when reading fails
// (`readFailed` is then set).
// `dataFrom`, where given, tells where the next bytes that are not a hole of a sparse file lie:
// a hole reads as zeros, so no frame starts in it. `whole`, where given, is the whole file in
// memory, which the walk then reads in place.
using DataFrom = std::function<std::int64_t(std::int64_t offset)>;
std::optional<MpegStream> scanMpegStream(const AudioRegion& region, const ReadAt& readAt,
                                         bool& readFailed, const DataFrom& dataFrom = {},
                                         std::span<const std::uint8_t> whole = {});

// The LAME tag's delay and padding in the Info/Xing header frame `frame`, where it has one.
std::optional<GaplessInfo> readLameGapless(const std::uint8_t* frame, std::size_t available,
                                           const MpegFrameHeader& header);

// The delay and padding a player drops: the LAME tag's, where the Info header's frame count
// agrees with the frames that are there (a header written when the song was whole, or by a
// broken writer, describes another stream and is believed in nothing).
std::optional<GaplessInfo> trustedGapless(const MpegStream& stream);

// The samples a player plays: every audio frame's, less the encoder's delay and padding where
// the Info header agrees with the frames that are there (a header that claims another count
// describes a stream the file no longer is, and is believed in nothing). A song whose format
// changes is songs joined end to end: its header describes the first of them alone, and its
// samples come at more than one rate (the count then mixes them; the playing time does not).
std::int64_t playedSamples(const MpegStream& stream);

// The playing time in milliseconds, rounded to the nearest: every part's samples at its own
// rate.
std::int32_t playingTimeMs(const MpegStream& stream);

// The playing time of the frames [from, to) in milliseconds, each at its own part's rate.
double framesMs(const MpegStream& stream, std::size_t from, std::size_t to);

// The samples of `frames` frames of `samplesPerFrame`, less the delay and padding a player drops.
std::int64_t playedSamples(std::int64_t frames, int samplesPerFrame,
                           const std::optional<GaplessInfo>& gapless);
std::int32_t samplesToMs(std::int64_t samples, int sampleRate);

// The file's own signature says it is some other kind of file that may carry MPEG audio inside
// (MP4/M4A/MOV, RIFF WAVE or AVI, Wave64, Ogg, FLAC, ZIP, tar, Matroska, ASF, AIFF, MPEG program
// streams and the like): cutting its
// bytes would throw the container away.
// `head` holds the file's first bytes (512 of them are enough for every kind it knows).
bool isContainerFile(const std::uint8_t* head, std::size_t size);
// The file's last bytes end a ZIP archive's directory, whatever comes before it (a program that
// unpacks the archive, say).
bool isArchiveEnd(const std::uint8_t* tail, std::size_t size);

}  // namespace velkaro
