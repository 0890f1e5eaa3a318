#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/song_measure.h"
#include "core/trim_seconds.h"
#include "mp3/info_frame.h"
#include "mp3/timeline.h"
#include "platform/ports/file_system.h"

namespace velkaro {

// What a cut of one song keeps. The trim arithmetic runs over the song's audio, so its tags
// come through whole: the output is the leading tags, the kept slice of the audio, and the
// trailing tags. Where the meter learned the song's frames, the output is also made for other
// players to read right: a header frame that counts the frames and bytes that follow, a length
// frame in the leading tag that says the new playing time, and the last frame the cut went
// through made whole; the kept audio bytes themselves are exactly those the arithmetic chose.
struct CutPlan {
  SongMeasure song;
  TrimRange range;  // over the audio, as computeTrimRange gives it
  ByteRange audio;  // the kept audio bytes within the file, clamped as sliceSpan clamps
  std::vector<OutputPiece> pieces;
  // How many of the pieces, from the first, hold what the output has before its audio: the
  // song's leading tags, as they are or written again.
  std::size_t leadingPieces = 0;
  // The cut keeps nothing that plays, as when the seconds leave nothing: the kept audio holds no
  // whole frame, or its end lies at or before its start (the silence of both ends, or times
  // rounded to the sample, leave nothing between them).
  bool keepsNothing = false;
  // The song could not be read again as it was measured, to lay out its cut.
  bool songChanged = false;
  // Where the frames of the output lie in the song's playing time; known only where the meter
  // learned the song's frames.
  std::optional<std::int32_t> startMs;
  std::optional<std::int32_t> endMs;
  // A cut to the sample: the output plays the samples [first, last] of the song's decoded
  // timeline (sample 0 is the first a gapless player plays of the song), and its header frame
  // names this delay and padding.
  struct Samples {
    int sampleRate = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    GaplessInfo written;
    // The samples all lie in one frame of the song: mpg123 plays exactly them, while ffmpeg and
    // GStreamer apply only one of the two trims to a single frame and play more.
    bool withinOneFrame = false;
  };
  std::optional<Samples> samples;
  // Where an end was cut at its silence: how many samples of silence were dropped there, the
  // level under which the song counted as silent, and the level of the noise floor found there
  // (none where the end has none). Where `measuredAboveHz` is not 0, both levels are of what the
  // end holds above that frequency. An end with no more silence than is kept drops none.
  struct SilenceEnd {
    std::int64_t dropped = 0;
    double thresholdDb = 0;
    std::optional<double> floorDb;
    int measuredAboveHz = 0;
  };
  std::optional<SilenceEnd> headSilence;
  std::optional<SilenceEnd> tailSilence;
  // Asked to cut at the silence, the song turned out to be silent throughout.
  bool allSilence = false;
  // The song cannot be cut to the sample: a Layer I or II stream, songs of several formats joined,
  // or a song whose frames the meter did not learn.
  bool notToTheSample = false;
  // The song's frames allow a cut to the sample, but decoding its ends to find their silence
  // failed: its audio is damaged there.
  bool cannotDecode = false;
  // The level of the output changed: by how many steps, and how many granule values stopped at
  // the field's limits.
  struct Level {
    int steps = 0;
    std::size_t clamped = 0;
  };
  std::optional<Level> level;
  // Asked to bring the song to a loudness: what was measured of it, over all of its samples, and
  // the steps that would have reached the loudness, where clipping lowered them.
  struct Loudness {
    std::optional<double> songLufs;  // empty for a song quieter than -70 LUFS throughout
    double samplePeak = 0;           // full scale is 1.0
    std::optional<int> unclippedSteps;
  };
  std::optional<Loudness> loudness;
  // Asked to change the level, the song's frames do not allow it: a Layer I or II or free-format
  // stream, or a song whose frames the meter did not learn.
  bool levelRefused = false;
  bool keepsAudio() const { return audio.count > 0 && !keepsNothing; }
  std::int64_t outputSize() const;
};

// Plans the cut of the song at `path`, measured as `song`. Where the meter learned its frames, the
// song is read again, through the handle the measure holds, for a few frames around the cut's
// start and the ends of the kept audio.
CutPlan planCut(const SongMeasure& song, const TrimSeconds& seconds, FileSystem& files,
                const std::string& path);

// Whether a planned cut may be written, decided before anything is: the one decision behind the
// window's "剪辑此文件" and velkaro-trim's -o, and behind each song of a folder batch.
enum class CutVerdict {
  Cut,
  CannotRead,  // missing, unreadable, or not what it was when it was measured
  NotMp3,
  TooLarge,         // 2 GiB or more: beyond what the byte arithmetic counts
  SecondsDoNotFit,  // head and tail together are longer than the song
  NothingKept,      // they fit, but no whole frame of audio is left between them
  SongChanged,      // the song is no longer as it was measured
  NotToTheSample,   // asked to the sample of a song that cannot be cut so
  CannotDecode,     // asked to cut at the silence of a song whose ends do not decode
  AllSilence,       // asked to cut at the silence of a song that is silent throughout
  NoLevelChange,    // asked to change the level of a song whose frames do not allow it
};

CutVerdict judgeCut(const CutPlan& plan, const TrimSeconds& seconds);

// Why a song of a folder was not written.
enum class CutProblem {
  None,
  CannotRead,
  NotMp3,
  TooShort,  // the seconds do not fit the song, or leave nothing of it
  CannotWrite,
  TooLarge,
  SongChanged,     // the song changed between measuring and cutting
  NotToTheSample,  // asked to the sample of a song that is no Layer III stream of one format
  CannotDecode,    // its ends, decoded to find their silence, are damaged
  AllSilence,      // asked to cut at the silence of a song that is silent throughout
  NoLevelChange,   // asked to change the level of a song whose frames do not allow it
};

CutProblem problemOf(CutVerdict verdict);
// Why a song measured as this kind cannot be cut; None for an MP3.
CutProblem problemOf(SongKind kind);
// The problem of a write that failed for this reason.
CutProblem problemOf(FileError writeError);

// A folder batch first tries the seconds against the song the user chose, as a single cut
// would; a chosen song that is no MP3 (any more) is left to the batch, which lists it.
bool secondsFitChosenSong(const SongMeasure& chosen, const TrimSeconds& seconds);

// Writes the planned bytes of `source` as `target`, read through the handle the measure holds;
// on failure the target is as it was and the result says why (SourceChanged when the song is no
// longer as it was measured, at any time up to the end of the copy).
// With `keepTime` the output gets the song's modification time.
FileError writeCut(FileSystem& files, const std::string& source, const CutPlan& plan,
                   const std::string& target, bool keepTime = false);

// Gives `target` the modification time `source` has. A time that cannot be read or set leaves
// the output as written: its bytes are what was asked for, only its time is the write's.
void copyModifiedTime(FileSystem& files, const std::string& source, const std::string& target);

// The first half of writeCut, for a batch that puts a group of outputs in place at once:
// the output written in full, waiting for FileSystem::publish. Null, with `error` saying why,
// where it could not be written. The output takes the plan's pieces (a level change holds all
// of its frames there), which the plan no longer has afterwards.
std::unique_ptr<StagedFile> stageCut(FileSystem& files, const std::string& source, CutPlan& plan,
                                     const std::string& target, FileError& error);

// The folder of a path: everything up to and including its last separator (with '\\', a '/' is
// one too, as on Windows); empty when there is none.
std::string folderOf(std::string_view path, char separator);

}  // namespace velkaro
