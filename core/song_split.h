#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/song_cut.h"
#include "core/trim_seconds.h"
#include "mp3/id3v2.h"
#include "platform/ports/file_system.h"

namespace velkaro {

// One part of a song split into tracks: the samples [first, end) of the song's decoded
// timeline, cut to the sample, and the file it goes to.
struct SplitPart {
  std::string target;
  std::int64_t first = 0;
  std::int64_t end = 0;
  CutPlan plan;
  CutProblem problem = CutProblem::None;
  FileError writeError = FileError::None;
};

// A song split at points of its timeline into the parts [0, T1), [T1, T2), …, [Tn, end). Each
// part keeps the frames around its samples (a warm-up frame before them, the frame that holds
// the last after), and its header frame names the delay and padding that make a gapless player
// play exactly its samples: played one after another, the parts play every sample of the song
// once.
struct SongSplit {
  // Why no part can be written: the song's own problem (no MP3, not one timeline of Layer III
  // frames, changed), or a point at or past the song's end, or a part that would be empty.
  CutProblem problem = CutProblem::None;
  bool pointPastEnd = false;
  bool emptyPart = false;
  int sampleRate = 0;
  std::int64_t samples = 0;  // the song's, as a gapless player plays it
  std::vector<SplitPart> parts;
  // Honoured, and worth saying: a point within 10 ms of the song's start or end, and two points
  // closer than one frame.
  bool pointNearAnEnd = false;
  bool pointsWithinAFrame = false;
  // Asked to tag the parts, the song's tag could not be written again: the parts keep it.
  bool tagKept = false;
  bool ok() const { return problem == CutProblem::None && !pointPastEnd && !emptyPart; }
};

// The points in seconds, rounded to the nearest sample, in increasing order. `base` gives what
// else each part's cut does (a gain, say); its seconds are not used. Each part goes to
// `outputFolder` (ending in the separator) as "<stem> 01.mp3", "02", …, numbered to the width of
// the count, or under the names given in `names`, one for each part, where it is not empty.
// Where `tags` holds one for each part, each part's leading ID3v2 tag is the song's with those
// texts set (made anew where the song has none); a tag that cannot be written again safely is
// kept as it is, and the split says so.
SongSplit planSplit(const SongMeasure& song, std::span<const double> points,
                    const TrimSeconds& base, const std::string& outputFolder,
                    const std::string& stem, std::span<const std::string> names,
                    std::span<const TagText> tags, FileSystem& files, const std::string& path);

// Writes every part of a split that can be written, making the output folder first; each part's
// problem says where one was not. True when all were.
bool writeSplit(FileSystem& files, const std::string& source, const std::string& outputFolder,
                SongSplit& split, bool keepTime);

// The song's file name without its folder and its ".mp3" (in any letter case).
std::string songStem(const std::string& path, char separator);

}  // namespace velkaro
