#include "core/folder_batch.h"

#include "core/texts.h"

namespace velkaro {

namespace {
constexpr std::size_t kListedFailures = 20;
}  // namespace

BatchSummary runFolderBatch(SongMeter& meter, FileSystem& files, const BatchJob& job,
                            BatchObserver& observer) {
  BatchSummary summary;
  bool outputFolderMade = false;
  // The search is closed when this function ends, however it ends.
  SearchStart found = files.findFirst(job.folder + "*.mp3");
  for (std::string name = std::move(found.name); !name.empty(); name = found.search->findNext()) {
    ++summary.songs;
    observer.songStarting(name);
    SongOutcome outcome;
    outcome.name = name;
    outcome.source = job.folder + name;
    outcome.target = job.outputFolder + name;
    const bool measured = !job.measuredPath.empty() && outcome.source == job.measuredPath;
    outcome.plan = planCut(measured ? job.measured : meter.measure(outcome.source), job.seconds);
    outcome.problem = problemOf(judgeCut(outcome.plan, job.seconds));
    if (outcome.problem == CutProblem::None && !job.dryRun) {
      if (!outputFolderMade) {
        summary.outputFolderError = files.createDirectory(job.outputFolder);
        if (summary.outputFolderFailed()) return summary;
        outputFolderMade = true;
      }
      outcome.writeError = writeCut(files, outcome.source, outcome.plan, outcome.target);
      outcome.problem = problemOf(outcome.writeError);
    }
    if (outcome.problem == CutProblem::None) {
      ++summary.written;
    } else {
      summary.failures.push_back({name, outcome.problem, outcome.writeError});
    }
    observer.songDone(outcome);
  }
  return summary;
}

std::string batchFailureText(const BatchSummary& summary, const std::string& outputFolder) {
  if (!summary.outputFolderFailed() && summary.failures.empty()) return {};
  std::string text;
  if (summary.outputFolderFailed()) {
    text += text::cannotMakeOutputFolder(outputFolder, summary.outputFolderError) + "\n";
  }
  if (!summary.failures.empty()) {
    text += text::notCutHeading(summary.failures.size());
    for (std::size_t i = 0; i < summary.failures.size(); ++i) {
      if (i == kListedFailures) {
        text += "\n…";
        break;
      }
      const SongFailure& failure = summary.failures[i];
      text += "\n" + failure.name + "：" + text::problem(failure.problem, failure.writeError);
    }
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string outputFolderOf(const std::string& folder, char separator) {
  return folder + std::string(text::kOutputFolderName) + separator;
}

}  // namespace velkaro
