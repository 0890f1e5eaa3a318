#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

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

// Polls the player as the window's timer does, and keeps each position read.
std::vector<std::int32_t> positionsUntil(MciMediaPlayer& player,
                                         const std::function<bool(std::int32_t)>& done,
                                         std::chrono::milliseconds limit) {
  std::vector<std::int32_t> seen;
  waitFor(
      [&] {
        seen.push_back(player.position());
        return done(seen.back());
      },
      limit);
  return seen;
}

// How far past a stretch's end MCI may still report: the driver stops at the end of the audio
// it has under way (Wine's was seen 14 ms past, one 36 ms frame of the song is the least).
constexpr std::int32_t kOvershootMs = 150;

// Two stretches with a gap between them, each ended by MCI itself; the gap is never played.
TEST(MciMediaPlayer, PlaysTheStretchesOneAfterTheOther) {
  MciMediaPlayer player;
  ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), kSongMs));
  const PlayStretch stretches[] = {{200, 900}, {1600, 2300}};
  player.playStretches(stretches);
  EXPECT_EQ(player.state(), PlayerState::Playing);

  const std::vector<std::int32_t> first = positionsUntil(
      player, [](std::int32_t at) { return at > 400; }, 3s);
  ASSERT_GT(first.back(), 400);
  for (const std::int32_t at : first) {
    EXPECT_GE(at, 200);
    EXPECT_LE(at, 900 + kOvershootMs);
  }
  // Paused and resumed within a stretch, it goes on from where it was.
  player.pause();
  EXPECT_EQ(player.state(), PlayerState::Paused);
  const std::int32_t paused = player.position();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(player.position(), paused);
  player.resume();
  EXPECT_EQ(player.state(), PlayerState::Playing);

  const std::vector<std::int32_t> on = positionsUntil(
      player, [](std::int32_t at) { return at > 1700; }, 5s);
  ASSERT_GT(on.back(), 1700);
  for (const std::int32_t at : on) {
    EXPECT_TRUE(at <= 900 + kOvershootMs || at >= 1600) << at << " lies between the stretches";
    EXPECT_GE(at, paused);
  }
  EXPECT_EQ(player.state(), PlayerState::Playing);

  // After the last one it reads as stopped, as at the song's end, and stays so.
  ASSERT_TRUE(waitFor([&] { return player.state() != PlayerState::Playing; }, 5s));
  EXPECT_EQ(player.state(), PlayerState::Stopped);
  EXPECT_LE(player.position(), 2300 + kOvershootMs);
  EXPECT_GE(player.position(), 1600);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(player.state(), PlayerState::Stopped);

  // A play of the song afterwards plays it whole, past where the last stretch ended.
  player.play();
  EXPECT_EQ(player.state(), PlayerState::Playing);
  EXPECT_TRUE(waitFor([&] { return player.position() > 2350; }, 5s)) << player.position();
}

TEST(MciMediaPlayer, StopPlayAndCloseDropTheStretchesNotYetPlayed) {
  MciMediaPlayer player;
  const PlayStretch stretches[] = {{0, 400}, {600, 800}};
  for (const char* ending : {"stop", "play", "close"}) {
    SCOPED_TRACE(ending);
    ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), kSongMs));
    player.playStretches(stretches);
    ASSERT_TRUE(waitFor([&] { return player.position() > 100; }, 3s));
    if (ending == std::string_view("stop")) {
      player.stop();
      EXPECT_EQ(player.state(), PlayerState::Stopped);
      EXPECT_EQ(player.position(), 0);
      // Asked again and again long after the first stretch would have ended, it stays stopped.
      EXPECT_FALSE(waitFor([&] { return player.state() != PlayerState::Stopped; }, 1s));
      EXPECT_EQ(player.position(), 0);
    } else if (ending == std::string_view("play")) {
      // The song from its start on, past where the stretches would have ended.
      player.play();
      EXPECT_TRUE(waitFor([&] { return player.position() > 1500; }, 5s)) << player.position();
      EXPECT_EQ(player.state(), PlayerState::Playing);
      // And once at its end, nothing more.
      ASSERT_TRUE(waitFor([&] { return player.state() != PlayerState::Playing; }, 5s));
      EXPECT_FALSE(waitFor([&] { return player.state() != PlayerState::Stopped; }, 1s));
    } else {
      player.close();
      EXPECT_EQ(player.state(), PlayerState::NotReady);
      ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), kSongMs));
      EXPECT_FALSE(waitFor([&] { return player.state() != PlayerState::Stopped; }, 1s));
    }
  }
}

TEST(MciMediaPlayer, StretchesAreKeptWithinTheSong) {
  MciMediaPlayer player;
  ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), kSongMs));
  // Nothing to play: nothing happens.
  const PlayStretch nothing[] = {{-500, 0}, {900, 900}, {1200, 800}, {3000, 4000}};
  player.playStretches(nothing);
  player.playStretches({});
  EXPECT_EQ(player.state(), PlayerState::Stopped);
  EXPECT_EQ(player.position(), 0);

  // A stretch past the song's end plays to the end; one before its start from the start.
  const PlayStretch beyond[] = {{-1000, 300}, {2100, 60000}};
  player.playStretches(beyond);
  EXPECT_EQ(player.state(), PlayerState::Playing);
  const std::vector<std::int32_t> seen = positionsUntil(
      player, [](std::int32_t at) { return at > 2200; }, 5s);
  ASSERT_GT(seen.back(), 2200);
  ASSERT_TRUE(waitFor([&] { return player.state() != PlayerState::Playing; }, 5s));
  EXPECT_EQ(player.state(), PlayerState::Stopped);
  EXPECT_LE(player.position(), kSongMs);

  // Without a song open, stretches do nothing either.
  player.close();
  player.playStretches(beyond);
  EXPECT_EQ(player.state(), PlayerState::NotReady);
}

}  // namespace
}  // namespace velkaro
