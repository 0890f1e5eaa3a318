// The core's song meter and cut over the Win32 file system. Windows measures songs with the same
// frame walk as Linux, so a song must give the same playing time and the same output bytes on
// both.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/song_cut.h"
#include "core/song_meter.h"
#include "platform/win32/win32_arithmetic.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_text.h"
#include "tests/win32/test_support.h"

namespace velkaro {
namespace {

using test::fixture;

// FNV-1a, 64 bits, over the whole output.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3u;
  }
  return hash;
}

struct Cut {
  const char* head;
  const char* tail;
  std::size_t size;
  std::uint64_t hash;
};

struct Song {
  const char* file;
  SongKind kind;
  std::int32_t lengthMs;
  std::vector<Cut> cuts;
};

TEST(Mp3SongMeterOnWin32, MeasuresAndCutsEachSongAsLinuxDoes) {
  // What velkaro-trim gives on Linux: --length, and the size and FNV-1a of each cut's output.
  const Song songs[] = {
      {"cbr_info.mp3", SongKind::Mp3, 2500,
       {{"0.5", "0.3", 9432, 0xcff0a4fa75b3a978u}, {"0", "0.4", 10980, 0x776dbb3cdf6c637bu}}},
      {"cbr_no_info.mp3", SongKind::Mp3, 2247,
       {{"0.5", "0.3", 6216, 0xb9ca361637d455ebu}, {"0", "0.4", 7705, 0xfd869f4f6e240d45u}}},
      {"id3v2_tagged.mp3", SongKind::Mp3, 1000,
       {{"0.5", "0.3", 2603, 0xc7957de21e6f3f95u}, {"0", "0.4", 5339, 0xb46910988443617cu}}},
      {"vbr_no_xing.mp3", SongKind::Mp3, 1855,
       {{"0.5", "0.3", 5227, 0x7b1ecaab5847f7f7u}, {"0", "0.4", 6450, 0x29e68260b90e2be6u}}},
      {"vbr_xing.mp3", SongKind::Mp3, 1800,
       {{"0.5", "0.3", 5227, 0x46e88ac13873c22au}, {"0", "0.4", 6450, 0xac685cad1f3480aau}}},
      {"not_mp3_image.mp3", SongKind::NotMp3, 0, {}},
      {"not_mp3_wave.mp3", SongKind::NotMp3, 0, {}},
  };
  setArithmeticState();  // as velkaro.exe and velkaro-trim.exe set it before they cut
  test::TempFolder folder;
  Win32FileSystem files;
  Mp3SongMeter meter(files);
  for (const Song& song : songs) {
    SCOPED_TRACE(song.file);
    const std::string path = fixture(song.file);
    const SongMeasure measured = meter.measure(path);
    EXPECT_EQ(measured.kind, song.kind);
    EXPECT_EQ(measured.lengthMs, song.lengthMs);
    for (const Cut& cut : song.cuts) {
      SCOPED_TRACE(std::string("head ") + cut.head + ", tail " + cut.tail);
      const TrimSeconds seconds = readTrimSeconds(cut.head, cut.tail);
      const CutPlan plan = planCut(measured, seconds, files, path);
      ASSERT_EQ(judgeCut(plan, seconds), CutVerdict::Cut);
      const std::string target = folder / "cut.mp3";
      ASSERT_EQ(writeCut(files, path, plan, target), FileError::None);
      const std::string output = test::readFile(target);
      EXPECT_EQ(output.size(), cut.size);
      EXPECT_EQ(fnv1a(output), cut.hash);
    }
  }
}

TEST(Mp3SongMeterOnWin32, TellsWhatIsNoSong) {
  test::TempFolder folder;
  ASSERT_TRUE(test::writeFile(folder / "empty.mp3", ""));
  ASSERT_TRUE(CreateDirectoryW(toWide(folder / "album.mp3").c_str(), nullptr));
  struct Case {
    std::string path;
    SongKind kind;
  };
  const Case cases[] = {
      {folder / "missing.mp3", SongKind::CannotRead},
      {folder / "album.mp3", SongKind::CannotRead},
      {"", SongKind::CannotRead},
      {folder / "empty.mp3", SongKind::NotMp3},
  };
  Win32FileSystem files;
  Mp3SongMeter meter(files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const SongMeasure song = meter.measure(c.path);
    EXPECT_EQ(song.kind, c.kind);
    EXPECT_EQ(song.lengthMs, 0);
  }
}

}  // namespace
}  // namespace velkaro
