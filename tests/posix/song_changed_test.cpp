#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/song_cut.h"
#include "core/song_meter.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/songs.h"
#include "tests/support/test_files.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` over the file at `offset`, in place, as a tag editor saving a title of the same
// length does.
void writeInPlace(const std::string& path, off_t offset, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A song on disk changed by another program between its measure and the end of its cut, in
// each way a program changes a file: the cut is refused and nothing is written, not even a
// temporary file.
TEST(SongChangedOnDisk, IsNeverWritten) {
  TempDir songs;
  const fs::path original =
      test_support::encodeSong(songs.path(), 4.0, "--add-id3v2 --tt Old-title", "original.mp3");
  const struct {
    const char* change;
    std::function<void(const std::string&)> apply;
  } changes[] = {
      {"other bytes, same size", [](const std::string& path) { writeInPlace(path, 20, "New"); }},
      {"same size, modification time set back",
       [](const std::string& path) {
         struct stat before {};
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         writeInPlace(path, 20, "New");
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
      {"truncated", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 5000), 0); }},
      {"grown",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, "TAG", 3), 3);
         ::close(fd);
       }},
      {"replaced by a rename, same bytes",
       [](const std::string& path) {
         fs::copy_file(path, path + ".new");
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       }},
  };
  for (const auto& c : changes) {
    for (const bool beforePlanning : {true, false}) {
      SCOPED_TRACE(std::string(c.change) +
                   (beforePlanning ? " before planning" : " before copying"));
      TempDir dir;
      const std::string song = dir / "song.mp3";
      const std::string target = dir / "cut.mp3";
      fs::copy_file(original, song);
      // Kernels before multigrain timestamps stamp a file with a clock of a few milliseconds'
      // grain: a song written within one tick of its change would look unchanged to any stamp.
      // Songs that are cut were written before.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      PosixFileSystem files;
      Mp3SongMeter meter(files);
      const TrimSeconds seconds = readTrimSeconds("1", "1");
      const SongMeasure measured = meter.measure(song);
      ASSERT_EQ(measured.kind, SongKind::Mp3);
      if (beforePlanning) c.apply(song);
      const CutPlan plan = planCut(measured, seconds, files, song);
      if (!beforePlanning) c.apply(song);
      const CutVerdict verdict = judgeCut(plan, seconds);
      if (verdict == CutVerdict::Cut) {
        EXPECT_EQ(writeCut(files, song, plan, target), FileError::SourceChanged);
      } else {
        EXPECT_EQ(verdict, CutVerdict::SongChanged);
      }
      EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"song.mp3"});
    }
  }
}

}  // namespace
}  // namespace velkaro
