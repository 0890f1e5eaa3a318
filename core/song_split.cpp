/*
 * Splits one measured song into parts cut to the sample, in two steps: planSplit, then writeSplit.
 * planSplit rounds each point to a sample of the song's decoded timeline and flags points past the
 * end, points that leave an empty part, points near an end, and points within a frame of the
 * previous one. It then plans one cut per part with planCut, and where tags are given replaces
 * each plan's leading pieces with a retagged ID3v2 tag. writeSplit writes the planned parts only
 * while the split is ok(); a part that cannot be planned empties the whole split.
 */
#include "core/song_split.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "mp3/cut_layout.h"
#include "mp3/timeline.h"

namespace velkaro {

namespace {
// A split point this close to the song's start or end leaves a part a listener barely hears.
constexpr double kNearAnEndSeconds = 0.010;

// Zero-pads to the digit count of `count`, never under 2: part 3 of 12 gives "03", part 7 of 120
// gives "007"; the min keeps the pad at zero when the number is wider.
std::string numbered(std::size_t number, std::size_t count) {
  const std::size_t width = std::max<std::size_t>(2, std::to_string(count).size());
  std::string text = std::to_string(number);
  return std::string(width - std::min(width, text.size()), '0') + text;
}

// What the planned output holds before its audio, as bytes: its pieces read where they copy
// the song. Empty where the song cannot be read.
std::optional<std::vector<std::uint8_t>> leadingBytes(const CutPlan& plan, FileSystem& files,
                                                      const std::string& path) {
  // Prefers the handle held open since measuring, so the tag bytes come from the file that was
  // measured; the path is opened anew only when the measure holds none.
  std::shared_ptr<ReadableFile> file = plan.song.file;
  if (!file) file = files.openForReading(path);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < plan.leadingPieces && i < plan.pieces.size(); ++i) {
    const OutputPiece& piece = plan.pieces[i];
    // A piece either carries its own bytes or names a range of the song to copy.
    if (!piece.bytes.empty()) {
      bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
      continue;
    }
    const std::size_t at = bytes.size();
    const auto count = static_cast<std::size_t>(piece.source.count);
    bytes.resize(at + count);
    // A short read gives no bytes at all rather than a partly filled tag.
    if (file->readAt(piece.source.offset, bytes.data() + at, count) != count) return std::nullopt;
  }
  return bytes;
}

// Gives the planned output the tag with `text` set in place of what it had before its audio.
// False where the tag cannot be written again (or the song read); the plan is then as it was.
bool retag(CutPlan& plan, const TagText& text, FileSystem& files, const std::string& path) {
  const std::optional<std::vector<std::uint8_t>> leading = leadingBytes(plan, files, path);
  if (!leading) return false;
  std::optional<std::vector<std::uint8_t>> tagged = withTagText(*leading, text);
  // Both failures return before anything is erased, which is what leaves the plan as it was.
  if (!tagged) return false;
  const auto first = plan.pieces.begin();
  // All leading pieces give way to a single piece holding the whole new tag, with an empty source
  // range, so leadingPieces becomes 1.
  plan.pieces.erase(first, first + static_cast<std::ptrdiff_t>(plan.leadingPieces));
  plan.pieces.insert(plan.pieces.begin(), OutputPiece{{0, 0}, std::move(*tagged)});
  plan.leadingPieces = 1;
  return true;
}
}  // namespace

SongSplit planSplit(const SongMeasure& song, std::span<const double> points,
                    const TrimSeconds& base, const std::string& outputFolder,
                    const std::string& stem, std::span<const std::string> names,
                    std::span<const TagText> tags, FileSystem& files, const std::string& path) {
  SongSplit split;
  split.problem = problemOf(song.kind);
  if (split.problem != CutProblem::None) return split;
  // A measure without a layout (a meter that learned nothing) is treated like one with no single
  // timeline.
  const std::optional<SongTimeline> timeline =
      song.layout ? songTimeline(song.layout->stream) : std::nullopt;
  if (!timeline) {
    split.problem = CutProblem::NotToTheSample;
    return split;
  }
  split.sampleRate = timeline->sampleRate;
  split.samples = timeline->samples;
  // The leading 0 makes the first point compare against the song's start: a point that rounds to
  // sample 0 marks an empty part.
  std::vector<std::int64_t> starts = {0};
  // 10 ms at 44100 Hz is about 441 samples.
  const std::int64_t nearAnEnd = nearestSample(kNearAnEndSeconds, split.sampleRate);
  for (const double point : points) {
    const std::int64_t at = nearestSample(point, split.sampleRate);
    // The flags only accumulate and the loop never stops early, so every problem among the points
    // is reported.
    if (at >= split.samples) split.pointPastEnd = true;
    if (at <= starts.back()) split.emptyPart = true;
    if (at < nearAnEnd || at > split.samples - nearAnEnd) split.pointNearAnEnd = true;
    // The first point is skipped here; its distance from the start is the near-an-end check's
    // concern.
    if (starts.size() > 1 && at - starts.back() < timeline->samplesPerFrame) {
      split.pointsWithinAFrame = true;
    }
    starts.push_back(at);
  }
  // Only a song problem, a point past the end or an empty part stops the plan; the other two flags
  // are just reported.
  if (!split.ok()) return split;
  // The song's end closes the last part: points T1 and T2 give starts 0, T1, T2, samples, hence
  // three parts.
  starts.push_back(split.samples);
  const std::size_t count = starts.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    SplitPart part;
    part.first = starts[i];
    part.end = starts[i + 1];
    const std::string name = i < names.size() && !names[i].empty()
                                 ? names[i]
                                 : stem + " " + numbered(i + 1, count) + ".mp3";
    part.target = outputFolder + name;
    TrimSeconds seconds = base;
    // The part's sample range replaces whatever seconds `base` held.
    seconds.samples = TrimSeconds::Samples{part.first, part.end};
    part.plan = planCut(song, seconds, files, path);
    part.problem = problemOf(judgeCut(part.plan, seconds));
    // One part that cannot be planned is the song's problem: the parts go together or not at
    // all.
    if (part.problem != CutProblem::None) {
      split.problem = part.problem;
      split.parts.clear();
      return split;
    }
    // A tag that cannot be rewritten keeps the part with the song's own tag and only sets tagKept;
    // the part is still written.
    if (i < tags.size() && !retag(part.plan, tags[i], files, path)) split.tagKept = true;
    split.parts.push_back(std::move(part));
  }
  return split;
}

bool writeSplit(FileSystem& files, const std::string& source, const std::string& outputFolder,
                SongSplit& split, bool keepTime) {
  if (!split.ok()) return false;
  // The folder is made once; if that fails, its error becomes every part's write error and no part
  // is written.
  const FileError folder = files.createDirectory(outputFolder);
  bool all = true;
  for (SplitPart& part : split.parts) {
    part.writeError = folder != FileError::None
                          ? folder
                          : writeCut(files, source, part.plan, part.target, keepTime);
    if (part.writeError != FileError::None) {
      part.problem = problemOf(part.writeError);
      all = false;
    }
  }
  return all;
}

std::string songStem(const std::string& path, char separator) {
  // What follows the folder is the file name; the ending is stripped only when something precedes
  // it, so "Live.MP3" gives "Live" but ".mp3" stays as it is.
  std::string name = path.substr(folderOf(path, separator).size());
  if (name.size() > 4) {
    std::string ending = name.substr(name.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".mp3") name.resize(name.size() - 4);
  }
  return name;
}

}  // namespace velkaro
