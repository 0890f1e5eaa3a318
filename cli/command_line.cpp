#include "cli/command_line.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <variant>

#include "cli/options.h"
#include "cli/records.h"
#include "cli/run_report.h"
#include "cli/text_output.h"
#include "core/cue_sheet.h"
#include "core/folder_batch.h"
#include "core/folder_cut.h"
#include "core/folder_tree.h"
#include "core/song_cut.h"
#include "core/song_split.h"
#include "core/texts.h"
#include "trim/clock_text.h"

namespace velkaro {

namespace {

int printLengths(const CommandLineOptions& options, const CommandLinePorts& ports) {
  const char separator = ports.files.separator();
  bool allMeasured = true;
  const auto report = [&](const std::string& path) {
    const SongMeasure song = ports.meter.measure(path);
    const CutProblem problem = problemOf(song.kind);
    if (options.json) {
      ports.out << "{\"path\":" << jsonString(path) << ",\"lengthMs\":" << song.lengthMs
                << ",\"clock\":" << jsonString(formatClock(song.lengthMs)) << ",\"result\":\""
                << (problem == CutProblem::None ? "measured" : resultKeyword(problem, false))
                << "\"}\n";
    } else if (problem == CutProblem::None) {
      ports.out << lengthText(song.lengthMs) << "  " << shownName(path) << "\n";
    }
    if (problem != CutProblem::None) {
      ports.err << text::nameAndReason(shownName(path), text::problem(problem)) << "\n";
      allMeasured = false;
    }
  };
  for (const std::string& path : options.paths) {
    if (ports.files.kind(path) != PathKind::Folder) {
      report(path);
      continue;
    }
    const std::string root = withSeparator(path, separator);
    FolderTree tree;
    if (options.recursive) {
      tree = walkFolderTree(ports.files, root, {});
    } else {
      tree.folders.push_back(root);
    }
    for (const std::string& folder : tree.folders) {
      for (const std::string& name : songsOfFolder(ports.files, folder)) report(folder + name);
    }
    for (const UnreadableFolder& folder : tree.unreadable) {
      ports.err << text::cannotReadFolder(shownName(folder.folder), folder.error) << "\n";
      allMeasured = false;
    }
  }
  return allMeasured ? kExitAllWritten : kExitNotAllWritten;
}

// The window's "剪辑此文件" for the song named on the command line, saved as `-o`.
int cutOneSong(const CommandLineOptions& options, const CommandLinePorts& ports) {
  if (options.paths.size() != 1) return usageError(ports, text::kOutputNeedsOneSong);
  const std::string& source = options.paths.front();
  if (ports.files.kind(source) == PathKind::Folder) {
    return usageError(ports, text::outputGivenAFolder(shownName(source)));
  }
  const TrimSeconds seconds = secondsOf(options);
  SongOutcome song;
  song.name = source;
  song.source = source;
  song.target = options.output;
  song.plan = planCut(ports.meter.measure(source), seconds, ports.files, source);
  const auto fail = [&](CutProblem problem, std::string_view message) {
    song.problem = problem;
    if (options.json) ports.out << songRecord(song, options.dryRun, true, seconds) << "\n";
    ports.err << message << "\n";
    return kExitNotAllWritten;
  };
  // The window's own decision; where the window says only that nothing is kept of a song it
  // cannot cut, the reason is named here.
  const CutVerdict verdict = judgeCut(song.plan, seconds);
  switch (verdict) {
    case CutVerdict::Cut:
      break;
    case CutVerdict::SecondsDoNotFit:
      return fail(CutProblem::TooShort,
                  text::secondsDoNotFitSong(shownName(source), song.plan.song.lengthMs));
    case CutVerdict::NothingKept:
      return fail(CutProblem::TooShort, text::kNothingKept);
    default:
      return fail(problemOf(verdict),
                  text::nameAndReason(shownName(source), text::problem(problemOf(verdict))));
  }
  if (!options.dryRun) {
    song.writeError =
        writeCut(ports.files, source, song.plan, options.output, options.cut.keepTime);
    if (song.writeError != FileError::None) {
      const CutProblem problem = problemOf(song.writeError);
      // The window's message, then why.
      return fail(problem, std::string(text::kSaveFailed) + "\n" +
                               text::nameAndReason(shownName(options.output),
                                                   text::problem(problem, song.writeError)));
    }
  }
  if (song.plan.samples && song.plan.samples->withinOneFrame) {
    ports.err << text::nameAndReason(shownName(source), text::kWithinOneFrame) << "\n";
  }
  if (printsSongRecords(options, seconds)) {
    ports.out << songRecord(song, options.dryRun, options.json, seconds) << "\n";
  }
  return kExitAllWritten;
}

// Creates every folder above `folder` that is missing; the batch makes the last level itself
// when it writes its first song.
void createParents(FileSystem& files, const std::string& folder) {
  const char separator = files.separator();
  for (std::size_t at = folder.find(separator, 1);
       at != std::string::npos && at + 1 < folder.size(); at = folder.find(separator, at + 1)) {
    files.createDirectory(folder.substr(0, at + 1));
  }
}

// The cue sheet at `path`, read whole; empty, with `problem` saying why, where it cannot be read
// or is no cue sheet.
std::optional<CueSheet> readCue(const std::string& path, const CommandLinePorts& ports,
                                std::string& problem) {
  // A sheet of a hundred tracks is a few kilobytes.
  constexpr std::int64_t kLargestSheet = 1 << 20;
  const std::unique_ptr<ReadableFile> file = ports.files.openForReading(path);
  if (!file) {
    problem = text::kCueCannotRead;
    return std::nullopt;
  }
  if (file->size() > kLargestSheet) {
    problem = text::kCueTooLarge;
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(file->size()), '\0');
  if (file->readAt(0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()) !=
      bytes.size()) {
    problem = text::kCueCannotRead;
    return std::nullopt;
  }
  std::variant<CueSheet, CueProblem> sheet = readCueSheet(bytes, ports.fromGbk);
  if (const CueProblem* why = std::get_if<CueProblem>(&sheet)) {
    problem = text::cueProblem(*why);
    return std::nullopt;
  }
  return std::get<CueSheet>(std::move(sheet));
}

// --split-at: the song named into parts, each cut to the sample, into its folder's output
// folder or --output-dir.
int splitSong(const CommandLineOptions& options, const CommandLinePorts& ports) {
  const std::string& source = options.paths.front();
  const char separator = ports.files.separator();
  const PathKind kind = ports.files.kind(source);
  if (kind == PathKind::Folder)
    return usageError(ports, text::splitGivenAFolder(shownName(source)));
  if (kind == PathKind::Missing) {
    ports.err << text::nameAndReason(shownName(source), text::kNotFound) << "\n";
    return kExitNotAllWritten;
  }
  std::string folder;
  if (options.outputDirGiven) {
    if (options.outputDir.empty()) return usageError(ports, text::kOutputDirEmpty);
    folder = withSeparator(options.outputDir, separator);
  } else {
    const std::string songFolder = folderOf(source, separator);
    folder =
        outputFolderOf(songFolder.empty() ? std::string(".") + separator : songFolder, separator);
  }
  const TrimSeconds seconds = secondsOf(options);
  const std::string stem = songStem(source, separator);
  std::vector<double> points = options.splitPoints;
  std::vector<std::string> names;
  std::vector<TagText> tags;
  if (!options.cueFile.empty()) {
    std::string problem;
    const std::optional<CueSheet> sheet = readCue(options.cueFile, ports, problem);
    if (!sheet) {
      ports.err << text::nameAndReason(shownName(options.cueFile), problem) << "\n";
      return kExitNotAllWritten;
    }
    const std::string songName = source.substr(folderOf(source, separator).size());
    const std::size_t count = sheet->tracks.size();
    for (const CueTrack& track : sheet->tracks) {
      if (!namesSong(track.file, songName)) {
        ports.err << text::nameAndReason(
                         shownName(options.cueFile),
                         text::cueNamesAnotherFile(shownName(track.file), shownName(songName)))
                  << "\n";
        return kExitNotAllWritten;
      }
      // The first track takes all before it too: nothing of the recording is left out.
      if (track.number > 1) {
        points.push_back(static_cast<double>(track.startFrames) / kCueFramesPerSecond);
      }
      names.push_back(trackFileName(track.number, count, track.title, stem, separator));
      tags.push_back({track.title, track.performer, sheet->title,
                      std::to_string(track.number) + "/" + std::to_string(count)});
    }
  }
  SongSplit split = planSplit(ports.meter.measure(source), points, seconds, folder, stem, names,
                              tags, ports.files, source);
  if (split.pointPastEnd) {
    const auto lengthMs =
        static_cast<std::int32_t>(std::llround(split.samples * 1000.0 / split.sampleRate));
    ports.err << text::nameAndReason(shownName(source), text::splitPointPastEnd(lengthMs)) << "\n";
    return kExitNotAllWritten;
  }
  if (split.emptyPart) {
    ports.err << text::nameAndReason(shownName(source), text::kSplitPartEmpty) << "\n";
    return kExitNotAllWritten;
  }
  if (split.problem != CutProblem::None) {
    if (options.json) {
      ports.out << "{\"path\":" << jsonString(source) << ",\"result\":\""
                << resultKeyword(split.problem, options.dryRun) << "\"}\n";
    }
    ports.err << text::nameAndReason(shownName(source), text::problem(split.problem)) << "\n";
    return kExitNotAllWritten;
  }
  if (split.tagKept)
    ports.err << text::nameAndReason(shownName(source), text::kSplitTagKept) << "\n";
  if (split.pointNearAnEnd)
    ports.err << text::nameAndReason(shownName(source), text::kSplitNearAnEnd) << "\n";
  if (split.pointsWithinAFrame) {
    ports.err << text::nameAndReason(shownName(source), text::kSplitPointsWithinAFrame) << "\n";
  }
  if (!options.dryRun) {
    if (options.outputDirGiven) createParents(ports.files, folder);
    writeSplit(ports.files, source, folder, split, options.cut.keepTime);
  }
  bool all = true;
  for (std::size_t i = 0; i < split.parts.size(); ++i) {
    all = all && split.parts[i].problem == CutProblem::None;
    ports.out << partRecord(source, split, i, options.dryRun, options.json) << "\n";
  }
  return all ? kExitAllWritten : kExitNotAllWritten;
}

// The window's folder batch over each folder named, or holding a song named.
int cutFolders(const CommandLineOptions& options, const CommandLinePorts& ports) {
  const char separator = ports.files.separator();
  const TrimSeconds seconds = secondsOf(options);
  std::vector<FolderCut> cuts;
  std::vector<std::string> problems;
  for (const std::string& path : options.paths) {
    const PathKind kind = ports.files.kind(path);
    if (kind == PathKind::Missing) {
      problems.push_back(text::nameAndReason(shownName(path), text::kNotFound));
      continue;
    }
    // Like the window, the seconds are first tried against a song named here.
    FolderCut cut = planFolderCut(ports.meter, ports.files, path, kind, seconds);
    if (!cut.secondsFit) {
      problems.push_back(text::secondsDoNotFitSong(shownName(path), cut.job.measured.lengthMs));
      continue;
    }
    bool seen = false;
    for (const FolderCut& earlier : cuts) {
      seen = seen || earlier.job.folder == cut.job.folder ||
             ports.files.sameFile(earlier.job.folder, cut.job.folder);
    }
    if (!seen) cuts.push_back(std::move(cut));
  }
  if (options.outputDirGiven) {
    if (options.outputDir.empty()) return usageError(ports, text::kOutputDirEmpty);
    // Songs of two folders may share a name; one output folder for both would let the second
    // overwrite the first.
    if (cuts.size() > 1) {
      return usageError(ports, text::outputDirForOneFolder(cuts.size()));
    }
    if (!cuts.empty() && ports.files.sameFile(cuts.front().job.folder, options.outputDir)) {
      return usageError(ports, text::kOutputDirIsSongFolder);
    }
  }
  if (!problems.empty()) {
    for (const std::string& problem : problems) ports.err << problem << "\n";
    return kExitNotAllWritten;
  }
  // The whole tree is found before any song is cut: the progress counts its songs, and outputs
  // made meanwhile (a mirror inside the tree) are never taken for songs.
  std::vector<UnreadableFolder> unreadable;
  if (options.recursive) {
    const std::string outputRoot =
        options.outputDirGiven ? withSeparator(options.outputDir, separator) : std::string();
    std::vector<FolderCut> tree;
    // A folder named lies in the tree of another named too: its songs are cut once.
    std::set<std::string> taken;
    for (FolderCut& cut : cuts) {
      const std::string root = cut.job.folder;
      FolderTree found = walkFolderTree(ports.files, root, outputRoot);
      unreadable.insert(unreadable.end(), found.unreadable.begin(), found.unreadable.end());
      // Mirrored under --output-dir, each folder into its own place.
      const auto outputOf = [&](const std::string& folder) {
        return options.outputDirGiven ? outputRoot + folder.substr(root.size())
                                      : outputFolderOf(folder, separator);
      };
      // The walk lists the root first, where it could be read; it keeps the song measured for it.
      const bool rootRead = !found.folders.empty() && found.folders.front() == root;
      if (rootRead && taken.insert(root).second) {
        tree.push_back(std::move(cut));
        tree.back().job.outputFolder = outputOf(root);
      }
      for (std::size_t i = rootRead ? 1 : 0; i < found.folders.size(); ++i) {
        const std::string& folder = found.folders[i];
        if (!taken.insert(folder).second) continue;
        FolderCut& below = tree.emplace_back();
        below.job.folder = folder;
        below.job.seconds = seconds;
        below.job.outputFolder = outputOf(folder);
      }
    }
    cuts = std::move(tree);
  } else if (options.outputDirGiven && !cuts.empty()) {
    cuts.front().job.outputFolder = withSeparator(options.outputDir, separator);
  }

  // A measured song holds its file open until its folder's batch cuts it. Only the first folder
  // runs now; the songs of those that wait are let go, so that many folders named do not run
  // out of open files. Their batches open them again, and list one whose size has changed.
  for (std::size_t i = 1; i < cuts.size(); ++i) cuts[i].job.measured.file.reset();

  std::size_t total = 0;
  if (ports.errIsTerminal) {
    for (const FolderCut& cut : cuts) total += songsOfFolder(ports.files, cut.job.folder).size();
  }
  RunReport report(ports, options, total);
  for (const UnreadableFolder& folder : unreadable) {
    report.folderFailed(text::cannotReadFolder(shownName(folder.folder), folder.error));
  }
  for (FolderCut& cut : cuts) {
    BatchJob& job = cut.job;
    job.dryRun = options.dryRun;
    job.keepTime = options.cut.keepTime;
    std::optional<AlbumGain> album;
    if (options.album) {
      const AlbumLoudness measured = measureAlbum(ports.meter, ports.files, job.folder);
      album = AlbumGain{measured.lufs, useAlbumGain(job, measured)};
    }
    report.albumGain(album);
    if (options.outputDirGiven && !options.dryRun) createParents(ports.files, job.outputFolder);
    BatchSummary summary = runFolderBatch(ports.meter, ports.files, job, report);
    if (summary.outputFolderFailed()) {
      summary.failures.clear();  // the songs done before are listed with the others
      report.folderFailed(batchFailureText(summary, shownName(job.outputFolder)));
    }
  }
  return report.finish() ? kExitAllWritten : kExitNotAllWritten;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args, const CommandLinePorts& ports) {
  std::variant<CommandLineOptions, int> parsed = parseOptions(args, ports);
  if (const int* code = std::get_if<int>(&parsed)) return *code;
  const CommandLineOptions& options = std::get<CommandLineOptions>(parsed);
  if (options.length) return printLengths(options, ports);
  if (options.split) return splitSong(options, ports);
  if (options.outputGiven) return cutOneSong(options, ports);
  return cutFolders(options, ports);
}

}  // namespace velkaro
