#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mp3/frame_header.h"
#include "mp3/info_frame.h"
#include "mp3/stream_scan.h"

namespace velkaro {

// A song's samples and playing time, and the frames that hold them: what the meter shows, where
// a cut to the sample lands, and how far back a decoder must start for a frame to come out as
// in the whole song.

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

// The samples of `frames` frames of `samplesPerFrame`, less the delay and padding a player drops.
std::int64_t playedSamples(std::int64_t frames, int samplesPerFrame,
                           const std::optional<GaplessInfo>& gapless);

// Samples at `sampleRate` in milliseconds, rounded to the nearest.
std::int32_t samplesToMs(std::int64_t samples, int sampleRate);

// The playing time in milliseconds, rounded to the nearest: every part's samples at its own
// rate.
std::int32_t playingTimeMs(const MpegStream& stream);

// The playing time of the frames [from, to) in milliseconds, each at its own part's rate.
double framesMs(const MpegStream& stream, std::size_t from, std::size_t to);
// The playing time of `frames` frames of `format` in milliseconds.
double framesMs(std::int64_t frames, const MpegFrameHeader& format);

// The frames a decoder must have seen before the first one whose samples are played, so that
// they come out as in the song: a Layer III granule is overlapped with the one before it, and
// the synthesis runs on the granule before that. MPEG-1 frames hold two granules, MPEG-2 and
// 2.5 frames one.
std::size_t warmUpFrames(const MpegFrameHeader& format);

// The furthest a frame's audio data may start before it, in bytes of the audio data of the
// frames before (the bit reservoir).
int reservoirLimit(const MpegFrameHeader& format);

// A song's samples as gapless players play them: sample 0 is the first they play, `samples`
// the count. Where the song has a LAME tag whose frame count is believed, players drop its
// encoder delay and the decoder's own delay of 529 samples at the start and its padding at the
// end; where it has none, ffmpeg, mpg123 and GStreamer all play every sample of every audio
// frame, the decoder's delay included, and so the timeline starts at the first frame's first.
struct SongTimeline {
  int sampleRate = 0;
  int samplesPerFrame = 0;
  std::int64_t samples = 0;
  // Where sample 0 lies in the decode of the audio frames, counted from the first one's start.
  std::int64_t skipped = 0;
};

// Empty where a cut cannot keep the song's samples exactly: a Layer I or II stream (no header
// frame its decoders read names a delay or padding), or songs of other formats joined.
std::optional<SongTimeline> songTimeline(const MpegStream& stream);

// The sample nearest `seconds` into a timeline of `sampleRate`: a half rounds up. Seconds beyond
// any song give a count past its end, never an overflow.
std::int64_t nearestSample(double seconds, int sampleRate);

// Frames [first, end) of a stream, by their index in it.
struct FrameRange {
  std::size_t first = 0;
  std::size_t end = 0;
};

// The frames of `stream` whose decode holds the samples [first, end) of its timeline (`end`
// past `first`), counted as the stream counts them, its Info header frame included. The range
// may reach past the stream's last frame where the samples do.
FrameRange framesOfSamples(const MpegStream& stream, const SongTimeline& timeline,
                           std::int64_t first, std::int64_t end);

}  // namespace velkaro
