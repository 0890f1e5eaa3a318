// velkaro-trim.exe started as PowerShell or cmd starts it: real songs with Chinese and
// non-BMP names, its output redirected to files, its cuts checked against the window's own cut
// on the Win32 file system and the song meter over it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/song_meter.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_text.h"
#include "tests/support/fakes.h"
#include "tests/win32/test_support.h"
#include "trim/clock_text.h"
#include "window/program.h"

namespace velkaro {
namespace {

using test::Outcome;
using test::runTrim;

// What velkaro.exe's "剪辑此文件" saves for the song with these seconds: the program's
// handlers on the Win32 file system and meter, with fakes only where a person clicks and reads.
// Empty when it saves nothing.
std::string windowCut(const std::string& song, const std::string& head, const std::string& tail) {
  test::TempFolder place;
  Win32FileSystem files;
  Mp3SongMeter meter(files);
  fake::FakeControls controls;
  fake::FakePlayer player;
  fake::FakeFileDialog dialog;
  fake::FakeMessageBox messages;
  fake::FakeProcess process;
  Program program({player, meter, files, dialog, messages, process});
  program.attach(controls);
  player.playable.insert(song);
  program.loadSong(song);
  controls.texts[Control::HeadField] = head;
  controls.texts[Control::TailField] = tail;
  dialog.answers.push_back(place / "cut.mp3");
  program.cutFile();
  return test::exists(place / "cut.mp3") ? test::readFile(place / "cut.mp3") : std::string();
}

class VelkaroTrimExe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(toWide(m_songs).c_str(), nullptr));
    ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), m_songs + "\\夜曲 ё😀.mp3"));
    ASSERT_TRUE(test::copyFile(test::fixture("vbr_xing.mp3"), m_songs + "\\Gamma Song.MP3"));
    ASSERT_TRUE(test::copyFile(test::fixture("not_mp3_wave.mp3"), m_songs + "\\fake.mp3"));
  }

  test::TempFolder m_folder;
  const std::string m_songs = m_folder / "歌曲 ё😀";
};

TEST_F(VelkaroTrimExe, ListsThePlayingTimeInUtf8) {
  const std::string song = m_songs + "\\夜曲 ё😀.mp3";
  Win32FileSystem files;
  const std::int32_t lengthMs = Mp3SongMeter(files).measure(song).lengthMs;
  ASSERT_GT(lengthMs, 0);
  const Outcome run = runTrim({"--length", song});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out,
            formatClock(lengthMs) + "  " + std::to_string(lengthMs) + " ms  " + song + "\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(VelkaroTrimExe, CutsOneSongAsTheWindowDoes) {
  const std::string song = m_songs + "\\夜曲 ё😀.mp3";
  const std::string target = m_folder / "剪辑 😀.mp3";
  const std::string expected = windowCut(song, "0.5", "0.7");
  ASSERT_FALSE(expected.empty());
  const Outcome run = runTrim({"--head", "0.5", "--tail", "0.7", song, "-o", target});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(test::readFile(target) == expected) << "the cut differs from the window's";
}

TEST_F(VelkaroTrimExe, CutsAFolderAsTheWindowDoesAndNamesWhatItLeft) {
  const Outcome run = runTrim({"--head", "0.3", "--tail", "0.2", m_songs});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find(m_songs + "\\fake.mp3：不是MP3文件\n"), std::string::npos) << run.err;
  const std::string output = m_songs + "\\剪辑后的文件\\";
  for (const char* name : {"夜曲 ё😀.mp3", "Gamma Song.MP3"}) {
    SCOPED_TRACE(name);
    const std::string expected = windowCut(m_songs + "\\" + name, "0.3", "0.2");
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(test::readFile(output + name) == expected) << "the cut differs from the window's";
  }
  EXPECT_FALSE(test::exists(output + "fake.mp3"));
}

// A song named with slashes, as Windows takes them too, is cut in its own folder, not in the
// current one.
TEST_F(VelkaroTrimExe, ASongNamedWithSlashesIsCutInItsFolder) {
  std::string slashed = m_songs + "\\Gamma Song.MP3";
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const Outcome run = runTrim({"--head", "0.3", slashed});
  EXPECT_EQ(run.code, 1) << "fake.mp3 is no MP3";
  EXPECT_TRUE(test::exists(m_songs + "\\剪辑后的文件\\Gamma Song.MP3")) << run.err;
}

// A GBK cue sheet, as Chinese Windows writes them, splits the song into named and tagged tracks;
// the characters Windows names cannot hold become "_".
TEST_F(VelkaroTrimExe, SplitsASongByAGbkCueSheet) {
  const std::string sheet =
      "PERFORMER \"Band\"\r\nTITLE \"Live\"\r\nFILE \"gamma song.wav\" WAVE\r\n"
      "  TRACK 01 AUDIO\r\n    TITLE \"One/Two\"\r\n    INDEX 01 00:00:00\r\n"
      "  TRACK 02 AUDIO\r\n    TITLE \"Why?\"\r\n    INDEX 01 00:00:40\r\n"
      "  TRACK 03 AUDIO\r\n    TITLE \"\xC7\xE7\xCC\xEC\"\r\n    INDEX 01 00:01:05\r\n";
  ASSERT_TRUE(test::writeFile(m_folder / "live.cue", sheet));
  const std::string song = m_songs + "\\Gamma Song.MP3";
  const std::string output = m_folder / "tracks";
  const Outcome run = runTrim({"--cue", m_folder / "live.cue", song, "--output-dir", output});
  EXPECT_EQ(run.code, 0) << run.err;
  const std::vector<std::pair<std::string, std::string>> tracks = {
      {"01 One_Two.mp3", "One/Two"}, {"02 Why_.mp3", "Why?"}, {"03 晴天.mp3", "晴天"}};
  for (const auto& [name, title] : tracks) {
    SCOPED_TRACE(name);
    const std::string bytes = test::readFile(output + "\\" + name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.substr(0, 400).find(title), std::string::npos) << "its title in its tag";
  }
}

TEST_F(VelkaroTrimExe, AUsageErrorWritesNothing) {
  const Outcome run = runTrim({"--length", "-o", m_folder / "x.mp3", m_songs});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("用法错误"), std::string::npos) << run.err;
  EXPECT_FALSE(test::exists(m_folder / "x.mp3"));
}

}  // namespace
}  // namespace velkaro
