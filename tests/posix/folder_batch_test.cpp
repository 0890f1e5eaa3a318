// The folder batch with the real meter and file system, where it cuts songs on several threads:
// what it reports, in which order, and what it writes must be what a run on one thread gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/folder_batch.h"
#include "core/song_meter.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/songs.h"
#include "tests/support/test_files.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

// The real meter, as a fake would be: not to be used from two threads, so the batch cuts every
// song on the caller's thread.
class OneThreadMeter : public SongMeter {
 public:
  explicit OneThreadMeter(FileSystem& files) : m_meter(files) {}
  SongMeasure measure(const std::string& path) override { return m_meter.measure(path); }

 private:
  Mp3SongMeter m_meter;
};

// The real meter, except that one song cannot be measured at all.
class ThrowingMeter : public SongMeter {
 public:
  ThrowingMeter(FileSystem& files, std::string failing) : m_meter(files), m_failing(failing) {}
  SongMeasure measure(const std::string& path) override {
    if (path == m_failing) throw std::runtime_error("out of memory");
    return m_meter.measure(path);
  }
  bool usableFromManyThreads() const override { return true; }

 private:
  Mp3SongMeter m_meter;
  std::string m_failing;
};

// Every report, in the order it came.
class Recorder : public BatchObserver {
 public:
  void songStarting(const std::string& name) override { events.push_back("start " + name); }
  void songDone(const SongOutcome& outcome) override { events.push_back("done " + outcome.name); }
  std::vector<std::string> events;
};

class FolderBatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_songs = new TempDir;
    s_short = test_support::encodeSong(s_songs->path(), 1.0, "-t", "short.mp3");
    s_long = test_support::encodeSong(s_songs->path(), 4.0, "", "long.mp3");
  }
  static void TearDownTestSuite() { delete s_songs; }

  // A folder of songs of two lengths, with and without an Info header, and among them some
  // that get no output: no MP3, too short for the seconds, empty.
  void fillFolder() {
    for (int i = 0; i < 14; ++i) {
      const std::string name = "歌曲" + std::to_string(10 + i);
      switch (i % 7) {
        case 3: writeFile(song(name + ".mp3"), "no song at all, just text"); break;
        case 5: writeFile(song(name + ".MP3"), ""); break;
        default: fs::copy_file(i % 2 == 0 ? s_long : s_short, song(name + ".mp3"));
      }
    }
  }

  std::string song(const std::string& name) const { return m_dir / name; }

  BatchJob job(const std::string& outputFolder) const {
    BatchJob job;
    job.folder = m_dir.path() + "/";
    job.outputFolder = outputFolder + "/";
    // The 1 s songs keep nothing of this.
    job.seconds = readTrimSeconds("0.5", "0.6");
    return job;
  }

  TempDir m_dir;
  TempDir m_outputs;
  PosixFileSystem m_files;

  static TempDir* s_songs;
  static fs::path s_short;
  static fs::path s_long;
};

TempDir* FolderBatchTest::s_songs = nullptr;
fs::path FolderBatchTest::s_short;
fs::path FolderBatchTest::s_long;

TEST_F(FolderBatchTest, SeveralThreadsReportAndWriteWhatOneThreadDoes) {
  fillFolder();
  Mp3SongMeter meter(m_files);
  ASSERT_TRUE(meter.usableFromManyThreads());
  OneThreadMeter oneThread(m_files);

  const std::string together = m_outputs / "together";
  const std::string alone = m_outputs / "alone";
  Recorder togetherEvents;
  Recorder aloneEvents;
  const BatchSummary many = runFolderBatch(meter, m_files, job(together), togetherEvents);
  const BatchSummary one = runFolderBatch(oneThread, m_files, job(alone), aloneEvents);

  EXPECT_EQ(many.songs, 14u);
  EXPECT_EQ(many.written, 5u);  // the 4 s songs
  EXPECT_EQ(many.songs, one.songs);
  EXPECT_EQ(many.written, one.written);
  ASSERT_EQ(many.failures.size(), one.failures.size());
  for (std::size_t i = 0; i < many.failures.size(); ++i) {
    EXPECT_EQ(many.failures[i].name, one.failures[i].name);
    EXPECT_EQ(many.failures[i].problem, one.failures[i].problem) << many.failures[i].name;
  }
  // Each song is reported whole before the next one starts, in the folder's order.
  EXPECT_EQ(togetherEvents.events, aloneEvents.events);
  for (std::size_t i = 0; i < togetherEvents.events.size(); i += 2) {
    EXPECT_EQ(togetherEvents.events[i].substr(6), togetherEvents.events[i + 1].substr(5));
  }
  std::size_t outputs = 0;
  for (const auto& entry : fs::directory_iterator(alone)) {
    ++outputs;
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(readFile((fs::path(together) / name).string()), readFile(entry.path().string()))
        << name;
  }
  EXPECT_EQ(outputs, 5u);
  EXPECT_EQ(std::distance(fs::directory_iterator(together), fs::directory_iterator()), 5);
}

TEST_F(FolderBatchTest, AnOutputFolderThatCannotBeMadeStopsTheRunAtTheFirstSongToWrite) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) {
    fs::copy_file(s_long, song(name));
  }
  const std::string blocked = m_outputs / "taken";
  writeFile(blocked, "a file where the folder should go");
  Mp3SongMeter meter(m_files);
  Recorder events;

  const BatchSummary summary = runFolderBatch(meter, m_files, job(blocked), events);

  EXPECT_TRUE(summary.outputFolderFailed());
  EXPECT_EQ(summary.songs, 1u);
  EXPECT_EQ(summary.written, 0u);
  EXPECT_TRUE(summary.failures.empty());
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_TRUE(events.events[0].starts_with("start ")) << events.events[0];
  EXPECT_EQ(readFile(blocked), "a file where the folder should go");
  EXPECT_EQ(std::distance(fs::directory_iterator(m_outputs.path()), fs::directory_iterator()), 1);
}

TEST_F(FolderBatchTest, AMeterThatThrowsEndsTheRunWithItsErrorAfterTheSongsBefore) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"}) {
    fs::copy_file(s_long, song(name));
  }
  ThrowingMeter meter(m_files, song("c.mp3"));
  Recorder events;
  const std::string outputs = m_outputs / "out";

  EXPECT_THROW(runFolderBatch(meter, m_files, job(outputs), events), std::runtime_error);

  // The songs before it in the folder's order were reported whole and written; the run ended
  // as it came to that song. Of the songs after it, only those the other thread had taken up
  // before the failure was known may have been written: two at the most.
  ASSERT_FALSE(events.events.empty());
  EXPECT_EQ(events.events.back(), "start c.mp3");
  std::vector<std::string> reported;
  for (std::size_t i = 0; i + 1 < events.events.size(); i += 2) {
    const std::string name = events.events[i].substr(6);
    EXPECT_EQ(events.events[i + 1], "done " + name);
    reported.push_back(name);
  }
  std::vector<std::string> written;
  if (fs::exists(outputs)) {
    for (const auto& entry : fs::directory_iterator(outputs)) {
      written.push_back(entry.path().filename().string());
    }
  }
  for (const std::string& name : reported) {
    EXPECT_NE(std::find(written.begin(), written.end(), name), written.end()) << name;
  }
  EXPECT_LE(written.size(), reported.size() + 2);
}

}  // namespace
}  // namespace velkaro
