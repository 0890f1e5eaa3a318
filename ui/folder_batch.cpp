/*
 * Runs the folder-wide cut and words its result. runFolderBatch walks every "*.mp3" match in the
 * job's folder, measures and plans each song, writes it into the output folder unless the run is
 * dry, and tells the observer before and after each song. The output folder is made only when the
 * first song is ready to be written; if that fails, the run stops at once. batchFailureText turns
 * the summary into message text, empty when nothing went wrong.
 */
#include "ui/folder_batch.h"

namespace velkaro {

namespace {
// Longer lists keep the full count in the heading but show only 20 names. With 25 failures:
// "25首歌曲没有剪辑：", 20 lines, then "…".
constexpr std::size_t kListedFailures = 20;
}  // namespace

BatchSummary runFolderBatch(SongMeter& meter, FileSystem& files, const BatchJob& job,
                            BatchObserver& observer) {
  BatchSummary summary;
  bool outputFolderMade = false;
  // The search is closed when this function ends, however it ends.
  SearchStart found = files.findFirst(job.folder + "*.mp3");
  // An empty name ends the loop, so a folder with no match runs no song and returns an all-zero
  // summary.
  for (std::string name = std::move(found.name); !name.empty(); name = found.search->findNext()) {
    ++summary.songs;
    observer.songStarting(name);
    SongOutcome outcome;
    outcome.name = name;
    outcome.source = job.folder + name;
    outcome.target = job.outputFolder + name;
    outcome.plan = planCut(meter.measure(outcome.source), job.seconds);
    outcome.problem = problemBeforeWriting(outcome.plan, job.seconds);
    // A dry run still finds planning problems but counts every clean song as written. A song with
    // a problem never creates the folder.
    if (outcome.problem == CutProblem::None && !job.dryRun) {
      if (!outputFolderMade) {
        if (!files.createDirectory(job.outputFolder)) {
          summary.outputFolderFailed = true;
          // The current song was already counted in songs, but it gets no songDone and no failure
          // entry.
          return summary;
        }
        outputFolderMade = true;
      }
      if (!writeCut(files, outcome.source, outcome.plan, outcome.target)) {
        outcome.problem = CutProblem::CannotWrite;
      }
    }
    if (outcome.problem == CutProblem::None) {
      ++summary.written;
    } else {
      summary.failures.push_back({name, outcome.problem});
    }
    observer.songDone(outcome);
  }
  return summary;
}

std::string_view problemText(CutProblem problem) {
  switch (problem) {
    case CutProblem::None:
      return "已剪辑";
    case CutProblem::CannotRead:
      return "无法读取";
    case CutProblem::NotMp3:
      return "不是MP3文件";
    case CutProblem::TooShort:
      return "歌曲不比要减去的秒数长";
    case CutProblem::CannotWrite:
      return "无法写入";
    case CutProblem::TooLarge:
      return "文件太大（2 GiB 或以上）";
  }
  return {};
}

std::string batchFailureText(const BatchSummary& summary, const std::string& outputFolder) {
  if (!summary.outputFolderFailed && summary.failures.empty()) return {};
  std::string text;
  // The newline lets a failure list start on its own line; the loop below strips it when no list
  // follows.
  if (summary.outputFolderFailed) {
    text += "无法创建文件夹\"" + outputFolder + "\"，没有剪辑任何歌曲。\n";
  }
  if (!summary.failures.empty()) {
    text += std::to_string(summary.failures.size()) + "首歌曲没有剪辑：";
    for (std::size_t i = 0; i < summary.failures.size(); ++i) {
      if (i == kListedFailures) {
        text += "\n…";
        break;
      }
      const SongFailure& failure = summary.failures[i];
      text += "\n" + failure.name + "：" + std::string(problemText(failure.problem));
    }
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace velkaro
