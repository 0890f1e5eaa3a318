#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mp3/audio_region.h"
#include "mp3/id3v2.h"
#include "mp3/info_frame.h"
#include "mp3/stream_scan.h"

namespace velkaro {

// What measuring a song learned of its structure, as much as a cut needs to write a file that
// other players read right.
struct SongLayout {
  AudioRegion region;
  MpegStream stream;
  // The stream's first frame as it is in the file, when it is an Info/Xing header frame.
  std::vector<std::uint8_t> infoFrame;
  std::optional<Id3v2Length> length;  // the leading tag's length frame, where it can be rewritten
};

// One piece of an output file: a range of the song, or bytes made for the output.
struct CutPiece {
  std::int64_t offset = 0;
  std::int64_t count = 0;
  std::vector<std::uint8_t> bytes;  // when not empty, these bytes rather than the range
  std::int64_t size() const {
    return bytes.empty() ? count : static_cast<std::int64_t>(bytes.size());
  }
};

// The output of a cut: the leading tags (their length frame corrected), a header frame that
// says how many frames and bytes follow and which samples a gapless player plays, what the kept
// frames need from before them to decode as they do in the song, the kept audio bytes exactly as
// the arithmetic chose them, the rest of a last frame the cut went through, and the trailing
// tags.
struct CutLayout {
  std::vector<CutPiece> pieces;
  std::int64_t frames = 0;    // audio frames of the output
  std::int32_t lengthMs = 0;  // the output's playing time, as the meter will measure it
  // Where the kept frames lie in the song's playing time, from the start of its first audio
  // frame: a cut by bytes lands on frames, which a VBR song spreads unevenly.
  std::int32_t startMs = 0;
  std::int32_t endMs = 0;
  // The delay and padding the output's header frame names for gapless players, where it names
  // them.
  std::optional<GaplessInfo> gapless;
  // The song's bytes the output copies its frames from, warm-up frames included.
  std::int64_t copiedBegin = 0;
  std::int64_t copiedEnd = 0;
  // Where the first whole audio frame the output copies starts in the song: the copied bytes
  // from there to copiedEnd are whole Layer III frames. Empty for a Layer I or II stream.
  std::optional<std::int64_t> framesBegin;
  // The piece that is the output's header frame, where it has one.
  std::optional<std::size_t> headerPiece;
  std::int64_t size() const;
};

// Lays out the cut that keeps the song's bytes [keptBegin, keptEnd) of its audio region. Empty
// when those bytes hold no whole audio frame, or when reading the song fails (`readFailed` is
// then set). (A cut that keeps all of the audio is the file as it is; the planner copies it
// without asking for a layout.) The song is read through `readAt`: the frames around the start
// of the cut, and the kept audio for the LAME tag's CRC of it.
std::optional<CutLayout> layoutCut(const SongLayout& song, std::int64_t fileSize,
                                   std::int64_t keptBegin, std::int64_t keptEnd,
                                   const ReadAt& readAt, bool& readFailed);

// Lays out the cut that plays exactly the samples [first, end) of the song's timeline: whole
// frames from the one before the first played sample (two for MPEG-2 and 2.5, one granule
// each) to the one that holds the last, with a silent frame ahead that carries the reservoir
// they reach back for, and a header frame whose LAME tag names the delay and padding that make
// gapless players drop the rest. Empty when the song has no such timeline or the samples lie
// outside it, or when reading the song fails (`readFailed` is then set).
std::optional<CutLayout> layoutSampleCut(const SongLayout& song, std::int64_t fileSize,
                                         std::int64_t first, std::int64_t end, const ReadAt& readAt,
                                         bool& readFailed);

}  // namespace velkaro
