#include "platform/media/gst_media_player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// cbr_info.mp3: 2.5 s at 32 kHz, 40 kbit/s CBR, so 5 bytes per millisecond and 36 ms frames.
constexpr std::int32_t kSongMs = 2500;
constexpr std::int32_t kSongFrameMs = 36;

std::string fixture(const std::string& name) {
  return std::string(VELKARO_FIXTURE_DIR) + "/" + name;
}

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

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

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velkaro_media_XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

void expectNothingOpen(GstMediaPlayer& player) {
  EXPECT_EQ(player.state(), kNotReady);
  EXPECT_EQ(player.length(), 0);
  EXPECT_EQ(player.position(), -1);
  EXPECT_EQ(player.play(0), 0);
  EXPECT_EQ(player.state(), kNotReady);
}

TEST(GstMediaPlayerOpen, ReportsThePlayingTimeOfEachKindOfMp3) {
  struct Case {
    const char* file;
    std::int32_t expectedMs;
    std::int32_t frameMs;
  };
  const Case cases[] = {
      {"cbr_info.mp3", kSongMs, kSongFrameMs},
      {"vbr_xing.mp3", 1800, 26},
      {"id3v2_tagged.mp3", 1000, 24},
      // 86 frames of 1152 samples at 44.1 kHz. Without a header nothing tells the decoder to
      // drop the encoder's delay and padding, so they are part of the playing time.
      {"cbr_no_info.mp3", 2247, 26},
      // 71 frames of 576 samples at 22.05 kHz; a guess from the size and the first frame's bit
      // rate would be off by more than a second.
      {"vbr_no_xing.mp3", 1855, 26},
  };
  GstMediaPlayer player;  // one player throughout: each open replaces the song before
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(player.open(fixture(c.file)));
    EXPECT_NEAR(player.length(), c.expectedMs, c.frameMs);
    EXPECT_EQ(player.state(), kStopped);
    EXPECT_EQ(player.position(), 0);
  }
}

// Files this program writes itself: raw byte ranges of a song, cut anywhere.
TEST(GstMediaPlayerOpen, MeasuresSongsCutAtAnyByte) {
  struct Case {
    const char* name;
    std::size_t dropHead;
    std::size_t dropTail;
  };
  // The head cuts fall inside a frame; the tail cut leaves the Info header behind, still
  // claiming the full 2.5 s.
  const Case cases[] = {
      {"head cut", 3001, 0},
      {"tail cut", 0, 4003},
      {"both", 1234, 2345},
  };
  const Bytes song = readBytes(fixture("cbr_info.mp3"));
  ASSERT_FALSE(song.empty());
  TempDir dir;
  GstMediaPlayer player;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("cut.mp3");
    writeBytes(path, Bytes(song.begin() + static_cast<std::ptrdiff_t>(c.dropHead),
                           song.end() - static_cast<std::ptrdiff_t>(c.dropTail)));
    ASSERT_TRUE(player.open(path));
    // 5 bytes per ms; a partial frame at each end does not play.
    const auto keptMs = static_cast<std::int32_t>((song.size() - c.dropHead - c.dropTail) / 5);
    EXPECT_NEAR(player.length(), keptMs, 2 * kSongFrameMs);
  }
}

TEST(GstMediaPlayerOpen, FindsTheSongBehindALargeTag) {
  // An ID3v2.4 tag as big as one with a cover picture, far beyond the first few frames' reach.
  constexpr std::size_t kBody = 300000;
  Bytes song = {'I', 'D', '3', 4, 0, 0};
  for (int shift : {21, 14, 7, 0})
    song.push_back(static_cast<unsigned char>((kBody >> shift) & 0x7F));
  song.resize(song.size() + kBody, 0);
  const Bytes audio = readBytes(fixture("cbr_info.mp3"));
  song.insert(song.end(), audio.begin(), audio.end());
  TempDir dir;
  writeBytes(dir.file("tagged.mp3"), song);
  GstMediaPlayer player;
  ASSERT_TRUE(player.open(dir.file("tagged.mp3")));
  EXPECT_NEAR(player.length(), kSongMs, kSongFrameMs);
}

TEST(GstMediaPlayerOpen, RejectsFilesThatAreNotMp3) {
  TempDir dir;
  std::mt19937 random(7);
  auto noise = [&](std::size_t count) {
    Bytes bytes(count);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
  };
  Bytes text;
  for (const char* p = "Velkaro trims MP3 files.\n这不是一首歌。\n"; *p; ++p) {
    text.push_back(static_cast<unsigned char>(*p));
  }
  // Text with MPEG frame headers strewn in, as other binary data sometimes has by chance.
  // libmpg123 alone takes two in a row for a song.
  auto strayFrames = [&](int count) {
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: frames of 417 bytes.
    const Bytes header = {0xFF, 0xFB, 0x90, 0x44};
    Bytes bytes;
    auto add = [&](const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); };
    auto ascii = [&](std::size_t n) {
      Bytes chunk = noise(n);
      for (unsigned char& b : chunk) b &= 0x7F;
      return chunk;
    };
    add(ascii(3000));
    for (int i = 0; i < count; ++i) {
      add(header);
      add(ascii(413));
    }
    add(ascii(5000));
    return bytes;
  };
  // An ID3v2 tag with no audio behind it.
  const Bytes tagOnly = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  struct Case {
    const char* name;
    std::string path;
  };
  std::vector<Case> cases = {
      {"wave", fixture("not_mp3_wave.mp3")},
      {"png", fixture("not_mp3_image.mp3")},
      {"missing", dir.file("missing.mp3")},
      {"folder", dir.file("folder.mp3")},
  };
  fs::create_directory(dir.file("folder.mp3"));
  const std::pair<const char*, Bytes> made[] = {
      {"text", text},
      {"empty", {}},
      {"random", noise(20000)},
      {"zeros", Bytes(20000, 0)},
      {"tag only", tagOnly},
      {"one stray frame", strayFrames(1)},
      {"two stray frames", strayFrames(2)},
  };
  for (const auto& [name, bytes] : made) {
    const std::string path = dir.file(std::string(name) + ".mp3");
    writeBytes(path, bytes);
    cases.push_back({name, path});
  }

  GstMediaPlayer player;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed open also closes the song that was open before.
    ASSERT_TRUE(player.open(fixture("cbr_info.mp3")));
    EXPECT_FALSE(player.open(c.path));
    expectNothingOpen(player);
  }
}

TEST(GstMediaPlayerOpen, RejectsAFifoWithoutBlocking) {
  TempDir dir;
  const std::string path = dir.file("pipe.mp3");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  GstMediaPlayer player;
  EXPECT_FALSE(player.open(path));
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
    ASSERT_TRUE(player.open(path));
    EXPECT_NEAR(player.length(), kSongMs, kSongFrameMs);
    ASSERT_EQ(player.play(0), 1);
    EXPECT_TRUE(waitFor([&] { return player.position() > 100; }, 3000));
    EXPECT_EQ(player.state(), kPlaying);
  }
  // A song opened by a relative name is the one that plays, even after the working folder
  // changed in between.
  const fs::path before = fs::current_path();
  fs::current_path(dir.file(""));
  const bool opened = player.open("-leading dash.mp3");
  fs::current_path(before);
  ASSERT_TRUE(opened);
  EXPECT_EQ(player.play(0), 1);
  EXPECT_TRUE(waitFor([&] { return player.position() > 100; }, 3000));
  EXPECT_EQ(player.state(), kPlaying);
}

class GstMediaPlayerPlayback : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_player.open(fixture("cbr_info.mp3"))); }
  GstMediaPlayer m_player;
};

TEST_F(GstMediaPlayerPlayback, PlayPauseResumeStopAndPlayAgain) {
  ASSERT_EQ(m_player.play(0), 1);
  EXPECT_EQ(m_player.state(), kPlaying);
  sleepMs(1200);
  const std::int32_t played = m_player.position();
  EXPECT_GT(played, 500);
  EXPECT_LT(played, kSongMs);

  ASSERT_EQ(m_player.pause(), 1);
  EXPECT_EQ(m_player.state(), kPaused);
  const std::int32_t paused = m_player.position();
  EXPECT_GE(paused, played);
  sleepMs(400);
  EXPECT_NEAR(m_player.position(), paused, 20);
  EXPECT_EQ(m_player.state(), kPaused);

  ASSERT_EQ(m_player.play(-1), 1);
  EXPECT_EQ(m_player.state(), kPlaying);
  EXPECT_GE(m_player.position(), paused - 40);
  EXPECT_LT(m_player.position(), paused + 400);

  ASSERT_EQ(m_player.stop(), 1);
  EXPECT_EQ(m_player.state(), kStopped);
  EXPECT_LT(m_player.position(), 40);
  sleepMs(300);
  EXPECT_LT(m_player.position(), 40);

  ASSERT_EQ(m_player.play(0), 1);
  EXPECT_EQ(m_player.state(), kPlaying);
  EXPECT_LT(m_player.position(), 300);
  EXPECT_TRUE(waitFor([&] { return m_player.position() > 200; }, 2000));
}

TEST_F(GstMediaPlayerPlayback, PauseAlternatesUntilPlayClearsIt) {
  ASSERT_EQ(m_player.play(0), 1);
  struct Step {
    std::function<int()> command;
    int result;
    int state;
  };
  const Step steps[] = {
      {[&] { return m_player.pause(); }, 1, kPaused},
      {[&] { return m_player.pause(); }, 1, kPlaying},  // the second pause resumes
      {[&] { return m_player.pause(); }, 1, kPaused},
      {[&] { return m_player.play(-1); }, 1, kPlaying},
      {[&] { return m_player.pause(); }, 1, kPaused},  // play cleared the toggle: pause again
      {[&] { return m_player.stop(); }, 1, kStopped},
      // Neither pausing nor resuming a stopped song works, but the toggle still flips.
      {[&] { return m_player.pause(); }, 0, kStopped},
      {[&] { return m_player.pause(); }, 0, kStopped},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    EXPECT_EQ(step.command(), step.result);
    EXPECT_EQ(m_player.state(), step.state);
  }
}

TEST_F(GstMediaPlayerPlayback, PlaysToTheEndInRealTimeThenStartsOver) {
  const auto start = Clock::now();
  ASSERT_EQ(m_player.play(0), 1);
  ASSERT_TRUE(waitFor([&] { return m_player.state() != kPlaying; }, kSongMs + 3000));
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(m_player.state(), kStopped);
  // Without a sound device the silent sink still runs on the clock.
  EXPECT_GT(tookMs, kSongMs - 300);
  EXPECT_NEAR(m_player.position(), kSongMs, 100);

  // What the play button does after the end: the state reads stopped, so it plays from 0.
  ASSERT_EQ(m_player.play(0), 1);
  EXPECT_EQ(m_player.state(), kPlaying);
  EXPECT_LT(m_player.position(), 300);
  EXPECT_TRUE(waitFor([&] { return m_player.position() > 200; }, 2000));
  EXPECT_EQ(m_player.state(), kPlaying);
}

TEST_F(GstMediaPlayerPlayback, PlaysFromAGivenPosition) {
  ASSERT_EQ(m_player.play(1500), 1);
  EXPECT_GE(m_player.position(), 1480);
  EXPECT_TRUE(waitFor([&] { return m_player.position() > 1700; }, 2000));

  // Past the end: no hang, and the song ends at once.
  m_player.play(kSongMs + 10000);
  EXPECT_TRUE(waitFor([&] { return m_player.state() == kStopped; }, 1500));
}

TEST_F(GstMediaPlayerPlayback, AFreshSongIsStoppedAtTheStart) {
  EXPECT_EQ(m_player.state(), kStopped);
  EXPECT_EQ(m_player.position(), 0);
  EXPECT_EQ(m_player.pause(), 0);
  EXPECT_EQ(m_player.state(), kStopped);
  EXPECT_EQ(m_player.stop(), 1);
  EXPECT_EQ(m_player.state(), kStopped);
  EXPECT_EQ(m_player.position(), 0);
  // play(-1) on a song never played starts it from the beginning.
  ASSERT_EQ(m_player.play(-1), 1);
  EXPECT_LT(m_player.position(), 300);
  EXPECT_EQ(m_player.state(), kPlaying);
}

TEST(GstMediaPlayerPlay, ASongGoneSinceItWasOpenedFailsToPlayAndStaysStopped) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeBytes(path, readBytes(fixture("cbr_info.mp3")));
  GstMediaPlayer player;
  ASSERT_TRUE(player.open(path));
  ASSERT_TRUE(fs::remove(path));
  EXPECT_EQ(player.play(0), 0);
  EXPECT_EQ(player.state(), kStopped);
  EXPECT_EQ(player.position(), 0);
  // Back in place, it plays: the failed attempt left nothing stuck.
  writeBytes(path, readBytes(fixture("cbr_info.mp3")));
  EXPECT_EQ(player.play(0), 1);
  EXPECT_TRUE(waitFor([&] { return player.position() > 100; }, 2000));
}

TEST_F(GstMediaPlayerPlayback, OpeningAnotherSongOrClosingEndsPlayback) {
  ASSERT_EQ(m_player.play(0), 1);
  sleepMs(300);
  ASSERT_TRUE(m_player.open(fixture("vbr_xing.mp3")));
  EXPECT_EQ(m_player.state(), kStopped);
  EXPECT_EQ(m_player.position(), 0);
  EXPECT_NEAR(m_player.length(), 1800, 26);
  ASSERT_EQ(m_player.play(0), 1);
  EXPECT_TRUE(waitFor([&] { return m_player.position() > 100; }, 2000));

  m_player.close();
  expectNothingOpen(m_player);
  EXPECT_EQ(m_player.pause(), 0);
  EXPECT_EQ(m_player.stop(), 0);
  m_player.close();  // a second close is harmless
  EXPECT_EQ(m_player.state(), kNotReady);
}

}  // namespace
}  // namespace velkaro
