#include "core/song_cut.h"

#include <limits>
#include <memory>
#include <utility>

#include "core/cut_options.h"
#include "core/loudness.h"
#include "core/silence.h"
#include "mp3/cut_layout.h"
#include "mp3/level_change.h"
#include "mp3/timeline.h"

namespace velkaro {

namespace {
// The arithmetic counts bytes in 32-bit integers; a bigger song reads as if it were empty.
constexpr std::int64_t kLargestSong = std::numeric_limits<std::int32_t>::max();

bool cuttable(const SongMeasure& song) {
  return song.kind == SongKind::Mp3 && song.fileSize <= kLargestSong && song.audioBegin >= 0 &&
         song.audioBegin <= song.audioEnd && song.audioEnd <= song.fileSize;
}
// The song read through the handle its measure holds; opened again where it holds none, and
// then only where it is still the size it was measured at.
std::shared_ptr<ReadableFile> songFile(const SongMeasure& song, FileSystem& files,
                                       const std::string& path) {
  if (song.file) return song.file;
  std::shared_ptr<ReadableFile> file = files.openForReading(path);
  if (!file || file->size() != song.fileSize) return nullptr;
  return file;
}

// Reads the song through its handle with `work(read, readFailed)`; empty, with the plan saying
// the song changed, where it is not as it was measured or a read fails.
template <class Work>
auto readSong(CutPlan& plan, FileSystem& files, const std::string& path, Work work)
    -> decltype(work(std::declval<const ReadAt&>(), std::declval<bool&>())) {
  const std::shared_ptr<ReadableFile> file = songFile(plan.song, files, path);
  if (!file) {
    plan.songChanged = true;
    return std::nullopt;
  }
  const ReadAt read = [&file](std::int64_t offset, std::uint8_t* out, std::size_t length) {
    return file->readAt(offset, out, length);
  };
  bool readFailed = false;
  auto result = work(read, readFailed);
  if (readFailed || file->failed()) {
    plan.songChanged = true;
    return std::nullopt;
  }
  return result;
}

// Lays out the cut with `layOut(read, readFailed)`, reading the song through its handle, and
// takes the layout's pieces and times into the plan. Empty where the plan then says why: the
// song is not as it was measured, or the cut keeps no whole frame.
template <class LayOut>
std::optional<CutLayout> planLayout(CutPlan& plan, FileSystem& files, const std::string& path,
                                    LayOut layOut) {
  std::optional<CutLayout> layout = readSong(plan, files, path, layOut);
  if (!layout) {
    if (!plan.songChanged) plan.keepsNothing = true;
    return std::nullopt;
  }
  for (CutPiece& piece : layout->pieces) {
    plan.pieces.push_back({{piece.offset, piece.count}, std::move(piece.bytes)});
  }
  if (layout->headerPiece) plan.leadingPieces = *layout->headerPiece;
  plan.startMs = layout->startMs;
  plan.endMs = layout->endMs;
  return layout;
}

// How the level of a cut's output changes: the steps for all of it and the fades at its ends.
struct LevelWork {
  int steps = 0;
  Fades fades;
  OutputTiming timing;
  bool any() const { return steps != 0 || fades.any(); }
};

// Changes the level of a laid-out cut as `level` says. Where the song's frames refuse it the
// cut is dropped and the plan says why.
void changeLevelOf(std::optional<CutLayout>& cut, const LevelWork& level, CutPlan& plan,
                   const ReadAt& read, bool& readFailed) {
  if (!cut || !level.any()) return;
  const std::optional<LevelChanged> changed =
      changeLevel(*cut, level.steps, outputSteps(*cut, level.timing, level.steps, level.fades),
                  read, readFailed);
  if (!changed) {
    if (!readFailed) plan.levelRefused = true;
    cut.reset();
    return;
  }
  plan.level = CutPlan::Level{level.steps, changed->clamped};
}

// The change of level the seconds ask for. Bringing the song to a loudness decodes all of it
// once; where it cannot be decoded, or its frames have no one timeline to place fades on, the
// plan says why and the result is empty.
std::optional<LevelWork> planLevel(CutPlan& plan, const TrimSeconds& seconds, FileSystem& files,
                                   const std::string& path) {
  LevelWork level;
  level.steps = seconds.gainSteps;
  level.fades = {seconds.fadeInSeconds, seconds.fadeOutSeconds};
  if (!seconds.changesLevel()) return level;
  const std::optional<SongTimeline> timeline =
      plan.song.layout ? songTimeline(plan.song.layout->stream) : std::nullopt;
  if (!timeline) {
    plan.levelRefused = true;
    return std::nullopt;
  }
  level.timing = {timeline->sampleRate, timeline->samplesPerFrame};
  if (!seconds.normalizeLufs) return level;
  const std::optional<SongLoudness> loudness = measureLoudness(plan.song, files, path);
  if (!loudness) {
    // A song that decodes to nothing has no level to change; one that no longer reads as it
    // was measured has changed.
    const std::shared_ptr<ReadableFile> file = songFile(plan.song, files, path);
    if (!file || file->failed()) {
      plan.songChanged = true;
    } else {
      plan.levelRefused = true;
    }
    return std::nullopt;
  }
  // Assigned rather than emplaced: clang takes a nested struct with member initializers for one
  // without a default constructor.
  plan.loudness = CutPlan::Loudness{};
  CutPlan::Loudness& measured = *plan.loudness;
  measured.songLufs = loudness->integratedLufs();
  measured.samplePeak = loudness->samplePeak();
  if (!measured.songLufs) return level;
  const LoudnessSteps found = loudnessSteps(*measured.songLufs, measured.samplePeak,
                                            *seconds.normalizeLufs, seconds.allowClipping);
  level.steps = found.steps;
  measured.unclippedSteps = found.unclipped;
  return level;
}

// Finds the silence at the ends the seconds ask to be cut there, reading the song through its
// handle. Empty where the plan then says why it cannot be cut.
std::optional<SilenceEnds> planSilence(CutPlan& plan, const SilenceTrim& silence, FileSystem& files,
                                       const std::string& path) {
  std::optional<SilenceEnds> ends =
      readSong(plan, files, path, [&](const ReadAt& read, bool& readFailed) {
        return findSilence(*plan.song.layout, read, silence, readFailed);
      });
  if (!ends) {
    // The song has a timeline to cut on (planSampleCut found it), so what failed is its decoding.
    if (!plan.songChanged) plan.cannotDecode = true;
    return std::nullopt;
  }
  if (ends->allSilence) {
    plan.allSilence = true;
    return std::nullopt;
  }
  return ends;
}

CutPlan::SilenceEnd silenceEnd(std::int64_t dropped, const AudioEdge& edge) {
  return {dropped, edge.thresholdDb, edge.floorDb, edge.measuredAboveHz};
}

// The cut to the sample: the seconds are times on the song's decoded timeline, and the output
// plays exactly the samples between them. An end cut at its silence keeps the audio there and
// the silence asked for before it.
void planSampleCut(CutPlan& plan, const TrimSeconds& seconds, const LevelWork& level,
                   FileSystem& files, const std::string& path) {
  const SongMeasure& song = plan.song;
  const std::optional<SongTimeline> timeline =
      song.layout ? songTimeline(song.layout->stream) : std::nullopt;
  if (!timeline) {
    plan.notToTheSample = true;
    return;
  }
  const int rate = timeline->sampleRate;
  std::int64_t first = nearestSample(seconds.head.wide, rate);
  std::int64_t end = timeline->samples - nearestSample(seconds.tail.wide, rate);
  if (seconds.samples) {
    first = seconds.samples->first;
    end = std::min(seconds.samples->end, timeline->samples);
  }
  const SilenceTrim& silence = seconds.silence;
  if (silence.any()) {
    const std::optional<SilenceEnds> ends = planSilence(plan, silence, files, path);
    if (!ends) return;
    const std::int64_t kept = nearestSample(silence.keepSeconds, rate);
    if (silence.head) {
      first = std::max<std::int64_t>(0, ends->head - kept);
      plan.headSilence = silenceEnd(first, ends->headEdge);
    }
    if (silence.tail) {
      const std::int64_t dropped = std::max<std::int64_t>(0, ends->tail - kept);
      end = timeline->samples - dropped;
      plan.tailSilence = silenceEnd(dropped, ends->tailEdge);
    }
  }
  if (end <= first) {
    plan.keepsNothing = true;
    return;
  }
  const std::optional<CutLayout> layout =
      planLayout(plan, files, path, [&](const ReadAt& read, bool& readFailed) {
        std::optional<CutLayout> cut =
            layoutSampleCut(*song.layout, song.fileSize, first, end, read, readFailed);
        // Without gapless fields nothing says which samples play.
        if (cut && !cut->gapless) cut.reset();
        changeLevelOf(cut, level, plan, read, readFailed);
        return cut;
      });
  if (!layout) return;
  plan.audio = {layout->copiedBegin, layout->copiedEnd - layout->copiedBegin};
  const std::int64_t perFrame = timeline->samplesPerFrame;
  plan.samples = CutPlan::Samples{
      rate, first, end - 1, *layout->gapless,
      (first + timeline->skipped) / perFrame == (end - 1 + timeline->skipped) / perFrame};
}
}  // namespace

std::int64_t CutPlan::outputSize() const {
  std::int64_t size = 0;
  for (const OutputPiece& piece : pieces) size += piece.size();
  return size;
}

CutPlan planCut(const SongMeasure& song, const TrimSeconds& seconds, FileSystem& files,
                const std::string& path) {
  CutPlan plan;
  plan.song = song;
  const bool usable = cuttable(song);
  const std::int64_t audioSize = usable ? song.audioEnd - song.audioBegin : 0;
  plan.range =
      computeTrimRange(static_cast<std::int32_t>(audioSize), usable ? song.lengthMs : 0, seconds);
  const SliceSpan span = sliceSpan(audioSize, plan.range.start, plan.range.count);
  plan.audio = {song.audioBegin + span.offset, span.count};
  if (!usable) return plan;
  const std::optional<LevelWork> level = planLevel(plan, seconds, files, path);
  if (!level) return plan;
  if (seconds.toTheSample || seconds.silence.any() || seconds.samples) {
    plan.audio = {};
    planSampleCut(plan, seconds, *level, files, path);
    return plan;
  }
  const bool wholeAudio = plan.audio.count == audioSize;
  const bool levelChange = seconds.changesLevel();
  // All of the audio kept at another level is laid out as a cut too: its header frame's LAME tag
  // must say so.
  if (song.layout && plan.audio.count > 0 && (!wholeAudio || levelChange)) {
    planLayout(plan, files, path, [&](const ReadAt& read, bool& readFailed) {
      std::optional<CutLayout> cut =
          layoutCut(*song.layout, song.fileSize, plan.audio.offset,
                    plan.audio.offset + plan.audio.count, read, readFailed);
      changeLevelOf(cut, *level, plan, read, readFailed);
      return cut;
    });
    return plan;
  }
  // All of the audio kept is the file as it is; a meter that knows no frames gets the bytes.
  for (const ByteRange range : {ByteRange{0, song.audioBegin}, plan.audio,
                                ByteRange{song.audioEnd, song.fileSize - song.audioEnd}}) {
    if (range.count > 0) plan.pieces.push_back({range, {}});
  }
  return plan;
}

CutVerdict judgeCut(const CutPlan& plan, const TrimSeconds& seconds) {
  const SongMeasure& song = plan.song;
  if (song.kind == SongKind::CannotRead) return CutVerdict::CannotRead;
  if (song.kind == SongKind::NotMp3) return CutVerdict::NotMp3;
  if (song.fileSize > kLargestSong) return CutVerdict::TooLarge;
  if (!cuttable(song)) return CutVerdict::CannotRead;
  if ((seconds.toTheSample || seconds.silence.any() || seconds.samples) && plan.notToTheSample) {
    return CutVerdict::NotToTheSample;
  }
  if (plan.cannotDecode) return CutVerdict::CannotDecode;
  if (!trimFits(seconds, song.lengthMs)) return CutVerdict::SecondsDoNotFit;
  if (plan.songChanged) return CutVerdict::SongChanged;
  if (seconds.changesLevel() && plan.levelRefused) return CutVerdict::NoLevelChange;
  if (plan.allSilence) return CutVerdict::AllSilence;
  // An empty file under the song's name would look like a result.
  if (!plan.keepsAudio()) return CutVerdict::NothingKept;
  return CutVerdict::Cut;
}

CutProblem problemOf(CutVerdict verdict) {
  switch (verdict) {
    case CutVerdict::Cut:
      return CutProblem::None;
    case CutVerdict::CannotRead:
      return CutProblem::CannotRead;
    case CutVerdict::NotMp3:
      return CutProblem::NotMp3;
    case CutVerdict::TooLarge:
      return CutProblem::TooLarge;
    case CutVerdict::SecondsDoNotFit:
    case CutVerdict::NothingKept:
      return CutProblem::TooShort;
    case CutVerdict::SongChanged:
      return CutProblem::SongChanged;
    case CutVerdict::NotToTheSample:
      return CutProblem::NotToTheSample;
    case CutVerdict::CannotDecode:
      return CutProblem::CannotDecode;
    case CutVerdict::AllSilence:
      return CutProblem::AllSilence;
    case CutVerdict::NoLevelChange:
      return CutProblem::NoLevelChange;
  }
  return CutProblem::CannotRead;
}

CutProblem problemOf(SongKind kind) {
  switch (kind) {
    case SongKind::Mp3:
      return CutProblem::None;
    case SongKind::CannotRead:
      return CutProblem::CannotRead;
    case SongKind::NotMp3:
      return CutProblem::NotMp3;
  }
  return CutProblem::CannotRead;
}

CutProblem problemOf(FileError writeError) {
  switch (writeError) {
    case FileError::None:
      return CutProblem::None;
    case FileError::SourceChanged:
      return CutProblem::SongChanged;
    default:
      return CutProblem::CannotWrite;
  }
}

bool secondsFitChosenSong(const SongMeasure& chosen, const TrimSeconds& seconds) {
  return chosen.kind != SongKind::Mp3 || trimFits(seconds, chosen.lengthMs);
}

FileError writeCut(FileSystem& files, const std::string& source, const CutPlan& plan,
                   const std::string& target, bool keepTime) {
  const std::shared_ptr<ReadableFile> file = songFile(plan.song, files, source);
  if (!file) return FileError::SourceChanged;
  // Read before the write: the target may be the song itself.
  const std::optional<std::int64_t> time =
      keepTime ? files.modifiedTime(source) : std::optional<std::int64_t>();
  const FileError error = files.writePieces(*file, plan.pieces, target);
  if (error == FileError::None && time) files.setModifiedTime(target, *time);
  return error;
}

void copyModifiedTime(FileSystem& files, const std::string& source, const std::string& target) {
  if (const std::optional<std::int64_t> time = files.modifiedTime(source)) {
    files.setModifiedTime(target, *time);
  }
}

std::unique_ptr<StagedFile> stageCut(FileSystem& files, const std::string& source, CutPlan& plan,
                                     const std::string& target, FileError& error) {
  std::shared_ptr<ReadableFile> file = songFile(plan.song, files, source);
  if (!file) {
    error = FileError::SourceChanged;
    return nullptr;
  }
  return files.stagePieces(std::move(file), std::move(plan.pieces), target, error);
}

std::string folderOf(std::string_view path, char separator) {
  // Windows takes "/" for "\\" in any path it is given, as users type it.
  const auto at = separator == '\\' ? path.find_last_of("\\/") : path.rfind(separator);
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

}  // namespace velkaro
