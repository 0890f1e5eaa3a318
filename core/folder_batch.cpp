#include "core/folder_batch.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/texts.h"

namespace velkaro {

namespace {
constexpr std::size_t kListedFailures = 20;
// Songs cut at once where the meter and the file system allow it. Two keep a second core busy:
// one song is read and measured while another is copied, and two copies run side by side.
constexpr unsigned kMostWorkers = 2;
// How far the workers may run ahead of the song being taken up for its report: each song holds
// its frame map (and, where the song is read whole, its bytes) until its output is written, so
// a batch holds those of three songs at the most.
constexpr std::size_t kMostAhead = 2;
// Outputs written in full and put in their targets' places together: outputs that replace
// files must reach the disk before their renames, and a group of them pays for that with one
// sync of the file system rather than one for each. Each holds a temporary file open, and its
// song is reported once its rename is done. Replacing 200 songs of a minute, groups of 16 took
// 1.7 times a copy, of 64 1.55 times, one group of all 1.6 times: what is left is the disk
// writing the songs, which a copy that is not synced does not wait for.
constexpr std::size_t kGroupSongs = 64;

// One song of the batch, cut (or refused) but not yet reported.
struct CutSong {
  SongOutcome outcome;
  std::unique_ptr<StagedFile> staged;  // its output, waiting for its rename
  bool outputFolderFailed = false;
  std::exception_ptr error;
};

// Cuts the songs of a batch, each on whichever worker is free, and hands them back in the
// folder's order. Where the meter or the file system may not be used from two threads at once,
// each song is cut when it is asked for, on the caller's thread.
class BatchCutter {
 public:
  BatchCutter(SongMeter& meter, FileSystem& files, const BatchJob& job,
              std::vector<std::string> names)
      : m_meter(meter), m_files(files), m_job(job), m_names(std::move(names)) {
    if (!meter.usableFromManyThreads() || !files.usableFromManyThreads()) return;
    // A process held to one processor (taskset -c 0) gains nothing from a second worker: the
    // two would take turns on it.
    const unsigned usable = files.processorsUsable();
    const unsigned cores = std::max(1u, usable > 0 ? usable : std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>({kMostWorkers, cores, m_names.size()});
    if (workers < 2) return;
    m_workers.reserve(workers);
    try {
      for (std::size_t i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for still share the work; none at all leaves it to the caller.
    }
  }

  ~BatchCutter() {
    {
      const std::lock_guard lock(m_mutex);
      m_abandoned = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers) worker.join();
  }

  BatchCutter(const BatchCutter&) = delete;
  BatchCutter& operator=(const BatchCutter&) = delete;

  std::size_t size() const { return m_names.size(); }
  const std::string& name(std::size_t index) const { return m_names[index]; }

  // Why the output folder could not be made, once a song said so.
  FileError folderError() {
    const std::lock_guard lock(m_folderMutex);
    return m_folderError;
  }

  // Song `index`, once it is done; songs are asked for in order, each once.
  CutSong take(std::size_t index) {
    if (m_workers.empty()) {
      CutSong song = plan(index);
      if (needsWriting(song)) write(song);
      return song;
    }
    std::unique_lock lock(m_mutex);
    m_reported = index;
    m_changed.notify_all();
    // The slot holds no other song meanwhile: the one before in it has been taken, the one
    // after is not taken up until this one has been.
    std::optional<CutSong>& slot = m_done[index % m_done.size()];
    m_changed.wait(lock, [&] { return slot.has_value(); });
    CutSong song = std::move(*slot);
    slot.reset();
    return song;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return done() || m_next <= m_reported + kMostAhead; });
        if (done()) return;
        index = m_next++;
      }
      CutSong song;
      try {
        song = plan(index);
      } catch (...) {
        song.error = std::current_exception();
      }
      bool writing = false;
      {
        const std::lock_guard lock(m_mutex);
        if (song.error) m_endedAt = std::min(m_endedAt, index);
        // A song after one that ended the run is never reported, so it is not written. (Songs
        // taken up before such a failure was known may be written.)
        writing = !song.error && needsWriting(song) && !m_abandoned && m_endedAt > index;
      }
      if (writing) {
        try {
          write(song);
        } catch (...) {
          song.error = std::current_exception();
        }
      }
      // Done with the song: neither it nor its frame map is held while its output waits.
      song.outcome.plan.song.file.reset();
      song.outcome.plan.song.layout.reset();
      {
        const std::lock_guard lock(m_mutex);
        if (song.error || song.outputFolderFailed) m_endedAt = std::min(m_endedAt, index);
        m_done[index % m_done.size()] = std::move(song);
      }
      m_changed.notify_all();
    }
  }

  // With the lock held: nothing more for a worker to take up.
  bool done() const { return m_abandoned || m_next >= m_names.size() || m_next > m_endedAt; }

  // The song measured, its cut planned and judged.
  CutSong plan(std::size_t index) const {
    CutSong song;
    SongOutcome& outcome = song.outcome;
    outcome.name = m_names[index];
    outcome.source = m_job.folder + outcome.name;
    outcome.target = m_job.outputFolder + outcome.name;
    // The song measured just before the run is not measured again.
    const bool measured = !m_job.measuredPath.empty() && outcome.source == m_job.measuredPath;
    outcome.plan = planCut(measured ? m_job.measured : m_meter.measure(outcome.source),
                           m_job.seconds, m_files, outcome.source);
    outcome.problem = problemOf(judgeCut(outcome.plan, m_job.seconds));
    return song;
  }

  bool needsWriting(const CutSong& song) const {
    return song.outcome.problem == CutProblem::None && !m_job.dryRun;
  }

  void write(CutSong& song) {
    if (outputFolderError() != FileError::None) {
      song.outputFolderFailed = true;
      return;
    }
    SongOutcome& outcome = song.outcome;
    song.staged =
        stageCut(m_files, outcome.source, outcome.plan, outcome.target, outcome.writeError);
    outcome.problem = problemOf(outcome.writeError);
  }

  // The output folder is made once, when the first song is to be written; a folder that could
  // not be made is not tried again.
  FileError outputFolderError() {
    const std::lock_guard lock(m_folderMutex);
    if (!m_folderTried) {
      m_folderError = m_files.createDirectory(m_job.outputFolder);
      m_folderTried = true;
    }
    return m_folderError;
  }

  SongMeter& m_meter;
  FileSystem& m_files;
  const BatchJob& m_job;
  const std::vector<std::string> m_names;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // The songs done and not yet reported, by index modulo their number: the workers never get
  // further ahead than that.
  std::array<std::optional<CutSong>, kMostAhead + 1> m_done;
  std::size_t m_next = 0;         // the next song a worker takes up
  std::size_t m_reported = 0;     // the song the caller waits for
  std::size_t m_endedAt = kNone;  // the first song that ended the run, if one did
  bool m_abandoned = false;       // the caller has gone
  std::mutex m_folderMutex;
  bool m_folderTried = false;
  FileError m_folderError = FileError::None;
  std::vector<std::thread> m_workers;  // last: they start once everything they use is there
};

}  // namespace

BatchSummary runFolderBatch(SongMeter& meter, FileSystem& files, const BatchJob& job,
                            BatchObserver& observer) {
  // The songs are those the folder holds as the run starts: outputs written into the folder
  // itself are not taken up again.
  BatchCutter cutter(meter, files, job, songsOfFolder(files, job.folder));
  BatchSummary summary;
  // Songs taken up and not yet reported, in order. An output that replaces a file waits for
  // the group's renames, and the songs after it wait with it so that the reports keep the
  // folder's order; where none does, each song is written and reported as it comes.
  std::vector<CutSong> group;
  std::size_t replacing = 0;
  const auto report = [&] {
    std::vector<std::unique_ptr<StagedFile>> outputs;
    std::vector<bool> hasOutput;
    for (CutSong& song : group) {
      hasOutput.push_back(song.staged != nullptr);
      if (song.staged) outputs.push_back(std::move(song.staged));
    }
    const std::vector<FileError> published =
        outputs.empty() ? std::vector<FileError>() : files.publish(outputs);
    std::size_t next = 0;
    for (std::size_t k = 0; k < group.size(); ++k) {
      SongOutcome& outcome = group[k].outcome;
      if (hasOutput[k]) {
        outcome.writeError = next < published.size() ? published[next++] : FileError::Other;
        outcome.problem = problemOf(outcome.writeError);
        if (outcome.problem == CutProblem::None && job.keepTime) {
          copyModifiedTime(files, outcome.source, outcome.target);
        }
      }
      if (outcome.problem == CutProblem::None) {
        ++summary.written;
      } else {
        summary.failures.push_back({outcome.name, outcome.problem, outcome.writeError});
      }
      observer.songDone(outcome);
    }
    group.clear();
    replacing = 0;
  };
  for (std::size_t i = 0; i < cutter.size(); ++i) {
    ++summary.songs;
    observer.songStarting(cutter.name(i));
    CutSong song = cutter.take(i);
    if (song.error || song.outputFolderFailed) {
      // The songs before are written and reported first.
      report();
      if (song.error) std::rethrow_exception(song.error);
      summary.outputFolderError = cutter.folderError();
      return summary;
    }
    if (song.staged && song.staged->replacesAFile()) ++replacing;
    group.push_back(std::move(song));
    if (replacing == 0 || replacing == kGroupSongs) report();
  }
  report();
  return summary;
}

std::vector<std::string> songsOfFolder(FileSystem& files, const std::string& folder) {
  std::vector<std::string> names;
  SearchStart found = files.findFirst(folder + "*.mp3");
  for (std::string name = std::move(found.name); !name.empty(); name = found.search->findNext()) {
    names.push_back(std::move(name));
  }
  return names;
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
      text += "\n" +
              text::nameAndReason(failure.name, text::problem(failure.problem, failure.writeError));
    }
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string outputFolderOf(const std::string& folder, char separator) {
  return folder + std::string(text::kOutputFolderName) + separator;
}

}  // namespace velkaro
