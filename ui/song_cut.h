#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/ports/file_system.h"
#include "platform/ports/song_meter.h"
#include "trim/trim_range.h"

namespace velkaro {

// The texts of the two second fields, read once per command.
struct TrimSeconds {
  std::string head;
  std::string tail;
};

// What a cut of one song keeps. The trim arithmetic runs over the song's audio, so its tags
// come through whole: the output is the leading tags, the kept slice of the audio, and the
// trailing tags.
struct CutPlan {
  SongMeasure song;
  TrimRange range;  // over the audio, as computeTrimRange gives it
  ByteRange audio;  // the kept audio bytes within the file, clamped as sliceBytes clamps
  std::array<ByteRange, 3> pieces;
  bool keepsAudio() const { return audio.count > 0; }
  std::int64_t outputSize() const;
};

CutPlan planCut(const SongMeasure& song, const TrimSeconds& seconds);

// Why a song of a folder was not written.
enum class CutProblem {
  None,
  CannotRead,
  NotMp3,
  TooShort,
  CannotWrite,
  TooLarge,  // 2 GiB or more: beyond what the byte arithmetic counts
};

// The problem that keeps a measured song from being cut, before anything is written.
CutProblem problemBeforeWriting(const CutPlan& plan, const TrimSeconds& seconds);

// Writes the planned bytes of `source` as `target`; false, with the target as it was, when the
// song changed since it was measured or the target cannot be written.
bool writeCut(FileSystem& files, const std::string& source, const CutPlan& plan,
              const std::string& target);

// The folder of a path: everything up to and including its last separator; empty when there is
// none.
std::string folderOf(std::string_view path, char separator);

}  // namespace velkaro
