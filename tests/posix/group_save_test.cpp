#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/folder_batch.h"
#include "core/song_meter.h"
#include "core/texts.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_pending_file.h"
#include "tests/support/songs.h"
#include "tests/support/test_files.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

// The calls that make saves last, from whichever thread makes them.
class CallTrace {
 public:
  CallTrace() {
    setFileCallTrace([this](std::string_view call) {
      const std::lock_guard lock(m_mutex);
      m_calls.emplace_back(call);
    });
  }
  ~CallTrace() { setFileCallTrace(nullptr); }
  std::vector<std::string> calls() {
    const std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

OutputPiece given(std::string_view bytes) { return {{}, {bytes.begin(), bytes.end()}}; }

// Outputs published together are written in full first; those that replace files then reach
// the disk with one sync of the file system, before any rename. A new file needs no sync, and
// one replacing output alone is synced on its own.
TEST(GroupSave, WritesAllThenSyncsOnceThenRenames) {
  TempDir dir;
  writeFile(dir / "song.mp3", "song");
  PosixFileSystem files;
  const struct {
    const char* what;
    std::vector<std::string> targets;
    std::vector<std::string> existing;
    std::vector<std::string> calls;
  } cases[] = {
      {"two replace, one is new",
       {"a.mp3", "b.mp3", "c.mp3"},
       {"a.mp3", "c.mp3"},
       {"staged", "staged", "staged", "syncfs", "rename", "rename", "rename"}},
      {"one replaces",
       {"d.mp3", "e.mp3"},
       {"d.mp3"},
       {"staged", "staged", "fsync", "rename", "rename"}},
      {"all new", {"f.mp3", "g.mp3"}, {}, {"staged", "staged", "rename", "rename"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : c.existing) writeFile(dir / name, "old");
    CallTrace trace;
    std::vector<std::unique_ptr<StagedFile>> staged;
    for (const std::string& target : c.targets) {
      FileError error = FileError::Other;
      staged.push_back(files.stagePieces(files.openForReading(dir / "song.mp3"),
                                         {given("new "), given(target)}, dir / target, error));
      ASSERT_NE(staged.back(), nullptr);
      EXPECT_EQ(error, FileError::None);
      // Nothing is in its place before the group is published.
      EXPECT_NE(readFile(dir / target), "new " + target);
    }
    EXPECT_EQ(files.publish(staged), std::vector<FileError>(c.targets.size(), FileError::None));
    EXPECT_EQ(trace.calls(), c.calls);
    for (const std::string& target : c.targets) EXPECT_EQ(readFile(dir / target), "new " + target);
  }
}

// A folder batch that replaces the outputs of an earlier run syncs once for each group of
// songs, and renames a group's outputs only after its sync; its first run syncs nothing.
TEST(GroupSave, BatchReplacingOutputsSyncsOncePerGroup) {
  TempDir dir;
  const fs::path song = test_support::encodeSong(dir.path(), 2.0, "", "source.mp3");
  TempDir folder;
  constexpr int kSongs = 70;
  for (int i = 0; i < kSongs; ++i) {
    fs::copy_file(song, folder / ("song " + std::to_string(100 + i) + ".mp3"));
  }
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  BatchJob job;
  job.folder = folder.path() + "/";
  job.outputFolder = job.folder + std::string(text::kOutputFolderName) + "/";
  job.seconds = readTrimSeconds("0.5", "0.5");
  BatchObserver quiet;
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "first run");
    CallTrace trace;
    const BatchSummary summary = runFolderBatch(meter, files, job, quiet);
    EXPECT_EQ(summary.written, static_cast<std::size_t>(kSongs));
    const std::vector<std::string> calls = trace.calls();
    const auto count = [&calls](std::string_view call) {
      return std::count(calls.begin(), calls.end(), call);
    };
    EXPECT_EQ(count("staged"), kSongs);
    EXPECT_EQ(count("rename"), kSongs);
    EXPECT_EQ(count("fsync"), 0);
    // Groups of sixty-four: the first sixty-four, then the six left.
    EXPECT_EQ(count("syncfs"), replacing ? 2 : 0);
    if (replacing) {
      std::vector<std::size_t> renamesBeforeSync;
      std::size_t renames = 0;
      for (const std::string& call : calls) {
        if (call == "syncfs") renamesBeforeSync.push_back(renames);
        if (call == "rename") ++renames;
      }
      EXPECT_EQ(renamesBeforeSync, (std::vector<std::size_t>{0, 64}));
    }
  }
}

}  // namespace
}  // namespace velkaro
