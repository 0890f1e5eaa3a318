#include "platform/gstreamer/gst_media_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/media/media_test_support.h"

namespace velkaro {
namespace {

using namespace test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// cbr_info.mp3: 2.5 s at 32 kHz, 40 kbit/s CBR.
constexpr std::int32_t kSongMs = 2500;
// A playing time no test below plays up to, where the position's limit plays no part.
constexpr std::int32_t kLongSong = 60 * 60 * 1000;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls until `done` holds or `limitMs` has passed; the result tells which.
bool waitFor(const std::function<bool()>& done, int limitMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (Clock::now() < end) {
    if (done()) return true;
    sleepMs(20);
  }
  return done();
}

void expectNothingOpen(GstMediaPlayer& player) {
  EXPECT_EQ(player.state(), PlayerState::NotReady);
  EXPECT_EQ(player.position(), -1);
  player.play();
  player.resume();
  player.pause();
  player.stop();
  const PlayStretch stretch{0, 500};
  player.playStretches({&stretch, 1});
  EXPECT_EQ(player.state(), PlayerState::NotReady);
  EXPECT_EQ(player.position(), -1);
}

TEST(GstMediaPlayerOpen, OpensEachKindOfMp3StoppedAtTheStart) {
  const char* files[] = {"cbr_info.mp3", "vbr_xing.mp3", "id3v2_tagged.mp3", "cbr_no_info.mp3",
                         "vbr_no_xing.mp3"};
  GstMediaPlayer player;  // one player throughout: each open replaces the song before
  for (const char* file : files) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(player.open(fixture(file), kLongSong));
    EXPECT_EQ(player.state(), PlayerState::Stopped);
    EXPECT_EQ(player.position(), 0);
  }
}

// The player takes what the song meter takes: a song behind 20 KB of junk, which decoders read
// past, is no reason to end the program after the window measured it.
TEST(GstMediaPlayerOpen, OpensASongBehindJunkAsTheMeterDoes) {
  TempDir dir;
  const Bytes song = readBytes(fixture("cbr_info.mp3"));
  Bytes junk(20000, 0);
  junk.insert(junk.end(), song.begin(), song.end());
  writeBytes(dir.file("junk ahead.mp3"), junk);
  GstMediaPlayer player;
  EXPECT_TRUE(player.open(dir.file("junk ahead.mp3"), kLongSong));
  EXPECT_EQ(player.state(), PlayerState::Stopped);
}

TEST(GstMediaPlayerOpen, OpensAndPlaysPathsWithAwkwardCharacters) {
  const char* names[] = {
      "song with spaces.mp3",
      "中文 歌曲.mp3",
      "-leading dash.mp3",
      "it's \"quoted\" #1 100% ?.mp3",
  };
  const Bytes song = readBytes(fixture("cbr_info.mp3"));
  TempDir dir;
  GstMediaPlayer player;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    writeBytes(path, song);
    ASSERT_TRUE(player.open(path, kLongSong));
    player.play();
    EXPECT_TRUE(waitFor([&] { return player.position() > 100; }, 3000));
    EXPECT_EQ(player.state(), PlayerState::Playing);
  }
  // A song opened by a relative name is the one that plays, even after the working folder
  // changed in between.
  const fs::path before = fs::current_path();
  fs::current_path(dir.file(""));
  const bool opened = player.open("-leading dash.mp3", kLongSong);
  fs::current_path(before);
  ASSERT_TRUE(opened);
  player.play();
  EXPECT_TRUE(waitFor([&] { return player.position() > 100; }, 3000));
  EXPECT_EQ(player.state(), PlayerState::Playing);
}

class GstMediaPlayerPlayback : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_player.open(fixture("cbr_info.mp3"), kLongSong)); }
  GstMediaPlayer m_player;
};

TEST_F(GstMediaPlayerPlayback, PauseHoldsResumeContinuesStopRewinds) {
  m_player.play();
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
  sleepMs(1200);
  const std::int32_t played = m_player.position();
  EXPECT_GT(played, 500);
  EXPECT_LT(played, kSongMs);

  m_player.pause();
  EXPECT_EQ(m_player.state(), PlayerState::Paused);
  const std::int32_t paused = m_player.position();
  EXPECT_GE(paused, played);
  sleepMs(400);
  EXPECT_NEAR(m_player.position(), paused, 20);

  m_player.resume();
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
  EXPECT_GE(m_player.position(), paused - 40);
  EXPECT_LT(m_player.position(), paused + 400);
  EXPECT_TRUE(waitFor([&] { return m_player.position() > paused + 200; }, 1000));

  m_player.stop();
  EXPECT_EQ(m_player.state(), PlayerState::Stopped);
  EXPECT_LT(m_player.position(), 40);
  sleepMs(300);
  EXPECT_LT(m_player.position(), 40);

  // Resuming a stopped song does nothing; playing starts it from the start.
  m_player.resume();
  EXPECT_EQ(m_player.state(), PlayerState::Stopped);
  m_player.play();
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
  EXPECT_LT(m_player.position(), 300);
  EXPECT_TRUE(waitFor([&] { return m_player.position() > 200; }, 2000));
}

TEST_F(GstMediaPlayerPlayback, PlayStartsOverFromAnyState) {
  m_player.play();
  sleepMs(700);
  m_player.play();  // while playing
  EXPECT_LT(m_player.position(), 300);
  sleepMs(700);
  m_player.pause();
  m_player.play();  // while paused
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
  EXPECT_LT(m_player.position(), 300);
}

TEST_F(GstMediaPlayerPlayback, EachCommandActsOnlyInTheStateItFits) {
  struct Step {
    const char* command;
    std::function<void(GstMediaPlayer&)> run;
    PlayerState after;
  };
  const Step steps[] = {
      {"pause while stopped", [](GstMediaPlayer& p) { p.pause(); }, PlayerState::Stopped},
      {"resume while stopped", [](GstMediaPlayer& p) { p.resume(); }, PlayerState::Stopped},
      {"stop while stopped", [](GstMediaPlayer& p) { p.stop(); }, PlayerState::Stopped},
      {"play", [](GstMediaPlayer& p) { p.play(); }, PlayerState::Playing},
      {"resume while playing", [](GstMediaPlayer& p) { p.resume(); }, PlayerState::Playing},
      {"pause", [](GstMediaPlayer& p) { p.pause(); }, PlayerState::Paused},
      {"pause while paused", [](GstMediaPlayer& p) { p.pause(); }, PlayerState::Paused},
      {"resume", [](GstMediaPlayer& p) { p.resume(); }, PlayerState::Playing},
      {"pause again", [](GstMediaPlayer& p) { p.pause(); }, PlayerState::Paused},
      {"stop while paused", [](GstMediaPlayer& p) { p.stop(); }, PlayerState::Stopped},
      {"resume after stop", [](GstMediaPlayer& p) { p.resume(); }, PlayerState::Stopped},
      {"play after stop", [](GstMediaPlayer& p) { p.play(); }, PlayerState::Playing},
      {"stop while playing", [](GstMediaPlayer& p) { p.stop(); }, PlayerState::Stopped},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    step.run(m_player);
    EXPECT_EQ(m_player.state(), step.after);
  }
}

TEST_F(GstMediaPlayerPlayback, PlaysToTheEndInRealTimeThenStartsOver) {
  const auto start = Clock::now();
  m_player.play();
  ASSERT_TRUE(waitFor([&] { return m_player.state() != PlayerState::Playing; }, kSongMs + 3000));
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(m_player.state(), PlayerState::Stopped);
  // Without a sound device the silent sink still runs on the clock.
  EXPECT_GT(tookMs, kSongMs - 300);
  EXPECT_NEAR(m_player.position(), kSongMs, 100);
  // An ended song neither pauses nor resumes.
  m_player.pause();
  m_player.resume();
  EXPECT_EQ(m_player.state(), PlayerState::Stopped);

  m_player.play();
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
  EXPECT_LT(m_player.position(), 300);
  EXPECT_TRUE(waitFor([&] { return m_player.position() > 200; }, 2000));
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
}

TEST(GstMediaPlayerPlay, ASongGoneSinceItWasOpenedFailsToPlayAndStaysStopped) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeBytes(path, readBytes(fixture("cbr_info.mp3")));
  GstMediaPlayer player;
  ASSERT_TRUE(player.open(path, kLongSong));
  ASSERT_TRUE(fs::remove(path));
  player.play();
  EXPECT_EQ(player.state(), PlayerState::Stopped);
  EXPECT_EQ(player.position(), 0);
  // Back in place, it plays: the failed attempt left nothing stuck.
  writeBytes(path, readBytes(fixture("cbr_info.mp3")));
  player.play();
  EXPECT_EQ(player.state(), PlayerState::Playing);
  EXPECT_TRUE(waitFor([&] { return player.position() > 100; }, 2000));
}

TEST_F(GstMediaPlayerPlayback, OpeningAnotherSongOrClosingEndsPlayback) {
  m_player.play();
  sleepMs(300);
  ASSERT_TRUE(m_player.open(fixture("vbr_xing.mp3"), kLongSong));
  EXPECT_EQ(m_player.state(), PlayerState::Stopped);
  EXPECT_EQ(m_player.position(), 0);
  m_player.play();
  EXPECT_TRUE(waitFor([&] { return m_player.position() > 100; }, 2000));

  m_player.close();
  expectNothingOpen(m_player);
  m_player.close();  // a second close is harmless
  EXPECT_EQ(m_player.state(), PlayerState::NotReady);
}

// How far past a stretch's end a position may read: the reading is taken as the end arrives.
constexpr std::int32_t kPastTheEnd = 100;

// The first of the stretches the position lies in, or -1 when it lies in none of them.
int stretchOf(std::int32_t position, const std::vector<PlayStretch>& stretches) {
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    if (position >= stretches[i].fromMs && position <= stretches[i].toMs + kPastTheEnd) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The positions read every 20 ms while the player plays, and the last one once it has stopped;
// bounded, so that one that never stops fails the test instead of hanging it.
std::vector<std::int32_t> positionsUntilItStops(GstMediaPlayer& player) {
  std::vector<std::int32_t> positions;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (player.state() == PlayerState::Playing && Clock::now() < end) {
    positions.push_back(player.position());
    sleepMs(20);
  }
  EXPECT_EQ(player.state(), PlayerState::Stopped);
  positions.push_back(player.position());
  return positions;
}

// Every position read lies in a stretch, never in what lies between; the stretches come one
// after the other, each from its start, whatever their order in the song.
TEST(GstMediaPlayerStretches, PlaysEachInTurnThenStopsAsAtTheEnd) {
  const struct {
    const char* what;
    std::vector<PlayStretch> given;
    std::vector<PlayStretch> played;
  } cases[] = {
      {"two stretches", {{300, 800}, {1700, 2100}}, {{300, 800}, {1700, 2100}}},
      {"in the order given, not the song's",
       {{1800, 2200}, {200, 600}},
       {{1800, 2200}, {200, 600}}},
      {"held within the song", {{-500, 400}, {2000, 9000}}, {{0, 400}, {2000, kSongMs}}},
      {"empty ones skipped", {{600, 600}, {900, 400}, {1500, 1900}, {2600, 3000}}, {{1500, 1900}}},
      {"three, the last to the end",
       {{100, 400}, {1000, 1300}, {2200, kSongMs}},
       {{100, 400}, {1000, 1300}, {2200, kSongMs}}},
  };
  GstMediaPlayer player;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh pipeline for each.
    ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), kSongMs));
    player.playStretches(c.given);
    EXPECT_EQ(player.state(), PlayerState::Playing);
    const std::int32_t first = player.position();
    EXPECT_GE(first, c.played.front().fromMs);
    EXPECT_LT(first, c.played.front().fromMs + 300);

    const std::vector<std::int32_t> positions = positionsUntilItStops(player);
    int reached = 0;
    for (const std::int32_t position : positions) {
      SCOPED_TRACE(position);
      const int stretch = stretchOf(position, c.played);
      ASSERT_NE(stretch, -1) << "a position outside every stretch";
      ASSERT_GE(stretch, reached) << "a stretch played again";
      reached = stretch;
    }
    EXPECT_EQ(reached, static_cast<int>(c.played.size()) - 1);
    EXPECT_NEAR(positions.back(), c.played.back().toMs, kPastTheEnd);
  }
  // An ended run of stretches is a stopped song: play starts it over and plays it to its end.
  player.play();
  EXPECT_EQ(player.state(), PlayerState::Playing);
  EXPECT_LT(player.position(), 300);
  EXPECT_TRUE(waitFor([&] { return player.state() == PlayerState::Stopped; }, kSongMs + 3000));
  EXPECT_NEAR(player.position(), kSongMs, 100);
}

// Without a loop of its own, the player starts the next stretch when it is next asked anything;
// the one before has stopped by itself meanwhile, and the song still reads as playing.
TEST_F(GstMediaPlayerPlayback, AStretchEndsByItselfAndTheNextStartsWhenAsked) {
  const PlayStretch stretches[] = {{200, 500}, {2000, 2400}};
  m_player.playStretches(stretches);
  // Long past the first one's end; played on, the song would be at about 1400 ms now.
  sleepMs(1200);
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
  const std::int32_t resumed = m_player.position();
  EXPECT_GE(resumed, 2000);
  EXPECT_LT(resumed, 2300);
  EXPECT_TRUE(waitFor([&] { return m_player.state() == PlayerState::Stopped; }, 3000));
  EXPECT_NEAR(m_player.position(), 2400, kPastTheEnd);
}

TEST_F(GstMediaPlayerPlayback, PauseAndResumeActOnTheStretchesAsOnTheSong) {
  // Asked while the whole song plays: the stretches take over.
  m_player.play();
  sleepMs(300);
  const PlayStretch stretches[] = {{1000, 1600}, {2000, 2300}};
  m_player.playStretches(stretches);
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
  EXPECT_GE(m_player.position(), 1000);
  ASSERT_TRUE(waitFor([&] { return m_player.position() > 1200; }, 2000));

  m_player.pause();
  EXPECT_EQ(m_player.state(), PlayerState::Paused);
  const std::int32_t paused = m_player.position();
  sleepMs(700);  // longer than what is left of the stretch
  EXPECT_EQ(m_player.state(), PlayerState::Paused);
  EXPECT_NEAR(m_player.position(), paused, 20);

  m_player.resume();
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
  EXPECT_GE(m_player.position(), paused - 40);
  EXPECT_LE(m_player.position(), 1600 + kPastTheEnd);
  EXPECT_TRUE(waitFor([&] { return m_player.position() >= 2000; }, 3000));
  EXPECT_EQ(m_player.state(), PlayerState::Playing);
  EXPECT_TRUE(waitFor([&] { return m_player.state() == PlayerState::Stopped; }, 3000));
  EXPECT_NEAR(m_player.position(), 2300, kPastTheEnd);
}

// Stop, play and opening a song drop the stretches not yet played: none starts later.
TEST_F(GstMediaPlayerPlayback, StopPlayOrOpenDropTheStretchesLeft) {
  const PlayStretch stretches[] = {{200, 600}, {1500, 1800}};
  const struct {
    const char* what;
    std::function<void(GstMediaPlayer&)> run;
    PlayerState after;
  } cases[] = {
      {"stop", [](GstMediaPlayer& p) { p.stop(); }, PlayerState::Stopped},
      {"play", [](GstMediaPlayer& p) { p.play(); }, PlayerState::Playing},
      {"open", [](GstMediaPlayer& p) { p.open(fixture("cbr_info.mp3"), kLongSong); },
       PlayerState::Stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_player.playStretches(stretches);
    ASSERT_TRUE(waitFor([&] { return m_player.position() > 300; }, 2000));
    c.run(m_player);
    EXPECT_EQ(m_player.state(), c.after);
    EXPECT_LT(m_player.position(), 300);
    // Past the first stretch's end: a stopped song stays at its start, a played one runs on
    // from it through where the stretches ended, never jumping to the second.
    sleepMs(700);
    EXPECT_EQ(m_player.state(), c.after);
    if (c.after == PlayerState::Stopped) {
      EXPECT_LT(m_player.position(), 40);
    } else {
      EXPECT_GT(m_player.position(), 500);
      EXPECT_LT(m_player.position(), 1500);
      EXPECT_TRUE(waitFor([&] { return m_player.position() > 1900; }, 2500));
      m_player.stop();
    }
  }
}

TEST_F(GstMediaPlayerPlayback, StretchesThatPlayNothingChangeNothing) {
  m_player.play();
  ASSERT_TRUE(waitFor([&] { return m_player.position() > 300; }, 2000));
  const struct {
    const char* what;
    std::vector<PlayStretch> stretches;
  } cases[] = {
      {"none", {}},
      {"an empty one", {{700, 700}}},
      {"one that ends before it starts", {{900, 300}}},
      {"one before the song", {{-400, -100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t before = m_player.position();
    m_player.playStretches(c.stretches);
    EXPECT_EQ(m_player.state(), PlayerState::Playing);
    EXPECT_GE(m_player.position(), before);
    EXPECT_LT(m_player.position(), before + 200);
  }
  m_player.stop();
  m_player.playStretches({});
  EXPECT_EQ(m_player.state(), PlayerState::Stopped);
  EXPECT_LT(m_player.position(), 40);
}

// The decoder plays past the frames the window counted (an encoder's padding, a guessed end);
// the position stops at the playing time the window shows.
TEST(GstMediaPlayerPosition, NeverReadsPastThePlayingTimeItWasOpenedWith) {
  GstMediaPlayer player;
  ASSERT_TRUE(player.open(fixture("cbr_info.mp3"), 400));
  player.play();
  EXPECT_TRUE(waitFor([&] { return player.position() == 400; }, 3000));
  for (int i = 0; i < 10; ++i) {
    EXPECT_LE(player.position(), 400);
    sleepMs(50);
  }
}

TEST(GstMediaPlayerClose, IsHarmlessOnAPlayerThatNeverOpened) {
  GstMediaPlayer player;
  player.close();
  expectNothingOpen(player);
}

}  // namespace
}  // namespace velkaro
