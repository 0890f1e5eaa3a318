#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/song_meter.h"
#include "platform/win32/mci_media_player.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_text.h"
#include "tests/win32/test_support.h"

namespace velkaro {
namespace {

// A playing time no test below plays up to, where the position's limit plays no part.
constexpr std::int32_t kLongSong = 60 * 60 * 1000;

using namespace std::chrono_literals;
using test::fixture;

// cbr_info.mp3: 2.5 s at 32 kHz, 36 ms frames.
constexpr std::int32_t kSongMs = 2500;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The meter opens the song the player holds open; each must leave the other room to read it.
TEST(MciMediaPlayer, PlaysOnWhileTheSongIsMeasured) {
  MciMediaPlayer player;
  Win32FileSystem files;
  Mp3SongMeter meter(files);
  ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), kLongSong));
  player.play();
  ASSERT_TRUE(waitFor([&] { return player.position() > 200; }, 3s));
  EXPECT_EQ(meter.measure(fixture("cbr_info.mp3")).lengthMs, kSongMs);
  EXPECT_EQ(player.state(), PlayerState::Playing);
  const std::int32_t before = player.position();
  EXPECT_TRUE(waitFor([&] { return player.position() > before; }, 2s));
}

TEST(MciMediaPlayer, OpensEachSongStoppedAtItsStart) {
  MciMediaPlayer player;  // one player throughout: each open replaces the song before
  for (const char* file :
       {"cbr_info.mp3", "vbr_xing.mp3", "id3v2_tagged.mp3", "cbr_no_info.mp3", "vbr_no_xing.mp3"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(player.open(fixture(file), kLongSong));
    EXPECT_EQ(player.state(), PlayerState::Stopped);
    EXPECT_EQ(player.position(), 0);
  }
}

TEST(MciMediaPlayer, AFailedOpenLeavesNothingOpen) {
  test::TempFolder folder;
  ASSERT_TRUE(test::writeFile(folder / "text.mp3", "Velkaro trims MP3 files.\n这不是一首歌。\n"));
  MciMediaPlayer player;
  for (const std::string& path : {fixture("missing.mp3"), folder / "text.mp3", std::string()}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), kLongSong));
    EXPECT_FALSE(player.open(path, kLongSong));
    EXPECT_EQ(player.state(), PlayerState::NotReady);
    EXPECT_EQ(player.position(), -1);
    // Nothing to play, pause or stop; none of them may fail loudly.
    player.play();
    player.pause();
    player.resume();
    player.stop();
    EXPECT_EQ(player.state(), PlayerState::NotReady);
  }
}

TEST(MciMediaPlayer, PlaysPausesResumesAndStops) {
  MciMediaPlayer player;
  ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), kLongSong));
  player.play();
  EXPECT_EQ(player.state(), PlayerState::Playing);
  ASSERT_TRUE(waitFor([&] { return player.position() >= 300; }, 3s));

  player.pause();
  EXPECT_EQ(player.state(), PlayerState::Paused);
  const std::int32_t paused = player.position();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(player.position(), paused);
  EXPECT_EQ(player.state(), PlayerState::Paused);

  player.resume();
  EXPECT_EQ(player.state(), PlayerState::Playing);
  ASSERT_TRUE(waitFor([&] { return player.position() > paused + 100; }, 3s));
  // Continued where it was paused, not from the start.
  EXPECT_LT(player.position(), paused + 1500);

  player.stop();
  EXPECT_EQ(player.state(), PlayerState::Stopped);
  EXPECT_EQ(player.position(), 0);

  // Played again, it starts at the beginning.
  player.play();
  EXPECT_LT(player.position(), 500);
  EXPECT_EQ(player.state(), PlayerState::Playing);
}

TEST(MciMediaPlayer, StopsAtTheEndReadyToPlayAgain) {
  MciMediaPlayer player;
  ASSERT_TRUE(player.open(fixture("id3v2_tagged.mp3"), kLongSong));
  player.play();
  ASSERT_TRUE(waitFor([&] { return player.state() != PlayerState::Playing; }, 5s));
  EXPECT_EQ(player.state(), PlayerState::Stopped);
  player.play();
  EXPECT_EQ(player.state(), PlayerState::Playing);
}

TEST(MciMediaPlayer, CloseIsHarmlessAndEndsPlayback) {
  MciMediaPlayer player;
  player.close();
  ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), kLongSong));
  player.play();
  player.close();
  EXPECT_EQ(player.state(), PlayerState::NotReady);
  EXPECT_EQ(player.position(), -1);
  player.close();
  // The song is free again: it can be replaced on disk.
  test::TempFolder folder;
  ASSERT_TRUE(test::copyFile(fixture("cbr_info.mp3"), folder / "song.mp3"));
  ASSERT_TRUE(player.open(folder / "song.mp3", kLongSong));
  player.close();
  EXPECT_TRUE(DeleteFileW(toWide(folder / "song.mp3").c_str()));
}

TEST(MciMediaPlayer, PlaysSongsWhoseNamesCodePage936CannotHold) {
  test::TempFolder folder;
  const std::string song = folder / "夜曲 ё😀 (live).mp3";
  ASSERT_TRUE(test::copyFile(fixture("cbr_info.mp3"), song));
  MciMediaPlayer player;
  ASSERT_TRUE(player.open(song, kLongSong));
  player.play();
  EXPECT_TRUE(waitFor([&] { return player.position() > 200; }, 3s));
}

}  // namespace
}  // namespace velkaro
