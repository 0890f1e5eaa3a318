#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/song_cut.h"
#include "core/song_measure.h"
#include "platform/ports/file_system.h"

namespace velkaro {

struct BatchJob {
  std::string folder;        // ends in the separator
  std::string outputFolder;  // ends in the separator; made when the first song is written
  TrimSeconds seconds;
  bool dryRun = false;    // plan every song, write nothing, make no folder
  bool keepTime = false;  // each output gets its song's modification time
  // A song of the folder measured just before the run (the chosen song, against which the
  // seconds were tried); it is not measured a second time. Empty for none.
  std::string measuredPath;
  SongMeasure measured;
};

// One song of the folder, once it is done.
struct SongOutcome {
  std::string name;    // bare name
  std::string source;  // folder + name
  std::string target;  // output folder + name
  CutPlan plan;
  CutProblem problem = CutProblem::None;
  FileError writeError = FileError::None;  // why the write failed, where it did
};

struct SongFailure {
  std::string name;
  CutProblem problem;
  FileError writeError = FileError::None;
};

struct BatchSummary {
  std::size_t songs = 0;  // matching names seen
  std::size_t written = 0;
  std::vector<SongFailure> failures;
  // The output folder could not be made; the run stopped at the first song to write.
  FileError outputFolderError = FileError::None;
  bool outputFolderFailed() const { return outputFolderError != FileError::None; }
};

class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  virtual void songStarting(const std::string& /*name*/) {}
  virtual void songDone(const SongOutcome& /*outcome*/) {}
};

// Trims every "*.mp3" of the job's folder (not its subfolders) into the output folder. Songs
// that cannot be read, are not MP3 or keep no audio get no output file, and an earlier output
// of theirs stays as it was.
BatchSummary runFolderBatch(SongMeter& meter, FileSystem& files, const BatchJob& job,
                            BatchObserver& observer);

// The names of the "*.mp3" songs directly in `folder` (which ends in the separator), in the
// order the file system lists them.
std::vector<std::string> songsOfFolder(FileSystem& files, const std::string& folder);

// The text that tells the user which songs were not trimmed and why; empty when every song was
// written.
std::string batchFailureText(const BatchSummary& summary, const std::string& outputFolder);

// The output folder of a song's folder: its subfolder "剪辑后的文件".
std::string outputFolderOf(const std::string& folder, char separator);

}  // namespace velkaro
