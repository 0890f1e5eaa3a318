#include "core/folder_cut.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/texts.h"
#include "tests/support/fakes.h"

namespace velkaro {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kOut = std::string(text::kOutputFolderName) + "/";

// Songs 10 s long in memory, which the fake meter measures.
struct FolderCutTest : ::testing::Test {
  void addSong(const std::string& path, std::int32_t lengthMs = 10'000) {
    files.files[path] = std::vector<std::uint8_t>(1000, 0x55);
    meter.lengths[path] = lengthMs;
  }

  fake::FakeFileSystem files;
  fake::FakeMeter meter{files};
};

// The song the cut was worked out from is measured for it, and the batch takes that measure
// instead of measuring the song a second time; the other songs are measured by the batch.
TEST(FolderCut, TheChosenSongIsMeasuredOnceForTheWholeCut) {
  struct Case {
    std::string path;    // the chosen song, as named
    std::string source;  // the same song, as the batch names it
  };
  for (const Case& c : {Case{"/m/b.mp3", "/m/b.mp3"}, Case{"b.mp3", "./b.mp3"}}) {
    SCOPED_TRACE(c.path);
    fake::FakeFileSystem files;
    fake::FakeMeter meter{files};
    BatchObserver quiet;
    const std::string folder = c.source.substr(0, c.source.size() - 5);
    for (const std::string& path : {folder + "a.mp3", c.path, c.source}) {
      files.files[path] = std::vector<std::uint8_t>(1000, 0x55);
      meter.lengths[path] = 10'000;
    }
    files.listing = {"a.mp3", "b.mp3"};

    const FolderCut cut =
        planFolderCut(meter, files, c.path, PathKind::File, readTrimSeconds("1", "1"));
    ASSERT_TRUE(cut.secondsFit);
    const BatchSummary summary = runFolderBatch(meter, files, cut.job, quiet);

    EXPECT_THAT(meter.measured, ElementsAre(c.path, folder + "a.mp3"));
    EXPECT_EQ(summary.written, 2u);
    EXPECT_EQ(files.files[folder + kOut + "b.mp3"].size(), 800u);
  }
}

// Where the cut of each kind of path lands, what is measured for it, and whether the seconds are
// tried: only against a chosen song that is an MP3.
TEST_F(FolderCutTest, WorksOutTheFolderAndTriesTheSecondsAgainstTheChosenSong) {
  addSong("/m/song.mp3", 3'000);
  files.files["/m/fake.mp3"] = {1, 2, 3};
  files.folders = {"/m"};
  struct Case {
    std::string path;
    PathKind kind;
    const char* tail;
    std::string folder;
    std::string measuredPath;  // empty: nothing measured
    bool secondsFit;
  };
  for (const Case& c : {
           Case{"/m/song.mp3", PathKind::File, "2", "/m/", "/m/song.mp3", true},
           Case{"/m/song.mp3", PathKind::File, "2.001", "/m/", "/m/song.mp3", false},
           Case{"/m/fake.mp3", PathKind::File, "99", "/m/", "/m/fake.mp3", true},
           Case{"/m", PathKind::Folder, "99", "/m/", "", true},
           Case{"/m//", PathKind::Folder, "99", "/m//", "", true},
       }) {
    SCOPED_TRACE(c.path + " " + c.tail);
    meter.measured.clear();
    const FolderCut cut = planFolderCut(meter, files, c.path, c.kind, readTrimSeconds("1", c.tail));
    EXPECT_EQ(cut.secondsFit, c.secondsFit);
    EXPECT_EQ(cut.job.folder, c.folder);
    EXPECT_EQ(cut.job.outputFolder, c.folder + kOut);
    EXPECT_EQ(cut.job.measuredPath, c.measuredPath);
    EXPECT_FALSE(cut.job.dryRun);
    if (c.measuredPath.empty()) {
      EXPECT_THAT(meter.measured, IsEmpty());
    } else {
      EXPECT_THAT(meter.measured, ElementsAre(c.path));
    }
  }
  EXPECT_THAT(files.patterns, IsEmpty());  // nothing is listed before the batch runs
  EXPECT_THAT(files.directories, IsEmpty());
}

}  // namespace
}  // namespace velkaro
