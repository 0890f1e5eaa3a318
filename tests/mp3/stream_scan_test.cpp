// The walk over the frames of songs of every kind: how many frames it counts, where the format
// changes, and the playing time, against what decoders play of the same bytes.
#include "mp3/stream_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mp3/timeline.h"
#include "tests/mp3/mp3_bytes.h"

namespace velkaro {
namespace {

using namespace mp3_test;

// MPEG-1 Layer III at 48 kHz: index 9 is 128 kbit/s (384 bytes).
std::array<std::uint8_t, 4> mpeg1At48(int bitrateIndex, bool mono = false) {
  return {0xFF, 0xFB, static_cast<std::uint8_t>(bitrateIndex << 4 | 0x04),
          static_cast<std::uint8_t>(mono ? 0xC4 : 0x44)};
}

// Junk in which a header of the song's own stream (MPEG-1 Layer III, 44.1 kHz, any bitrate)
// comes every four to eight bytes, as in some corrupted files: such junk holds, by chance, pairs
// and short runs of headers that follow each other by their lengths.
Bytes syncDenseJunk(std::size_t size, std::uint32_t seed) {
  Bytes out = {0x12, 0x34, 0x56};
  std::uint32_t state = seed;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  while (out.size() < size) {
    out = out +
          Bytes{0xFF, 0xFB, static_cast<std::uint8_t>((1 + next() % 14) << 4 | (next() & 2)), 0x44};
    for (std::uint32_t i = next() % 5; i > 0; --i) out.push_back(static_cast<std::uint8_t>(next()));
  }
  out.resize(size);
  return out;
}

Bytes withBitrateIndex(Bytes song, std::size_t at, int index) {
  song[at + 2] = static_cast<std::uint8_t>((song[at + 2] & 0x0F) | index << 4);
  return song;
}

std::optional<MpegStream> walk(const Bytes& file) {
  bool readFailed = false;
  return scanMpegStream({0, static_cast<std::int64_t>(file.size())}, readerOf(file), readFailed);
}

TEST(MpegStreamWalk, CountsTheFramesDecodersPlay) {
  const auto at44 = [](int i) { return mpeg1Header(i); };
  const auto mono44 = [](int i) { return mpeg1Header(i, true); };
  const auto at48 = [](int i) { return mpeg1At48(i); };
  const auto mpeg2 = [](int i) { return mpeg2Header(i, true); };
  const Bytes song = frames(40, {9, 5, 11}, at44);
  const Bytes half = frames(20, {9, 5, 11}, at44);
  const std::size_t frame20 = half.size();
  Bytes everyMode;
  for (int i = 0; i < 40; ++i) {
    std::array<std::uint8_t, 4> header = mpeg1Header(9);
    header[3] = static_cast<std::uint8_t>((i / 3 % 4) << 6 | 0x04);  // stereo, joint, dual, mono
    everyMode = everyMode + frame(header, i);
  }
  const double ms44 = 1152 * 1000.0 / 44100;
  const double ms48 = 1152 * 1000.0 / 48000;
  const double msMpeg2 = 576 * 1000.0 / 22050;
  struct Case {
    const char* name;
    Bytes file;
    std::int64_t frames;
    std::vector<std::size_t> changes;  // the frames where the format changes
    double ms;
  };
  const Case cases[] = {
      {"one stream", song, 40, {}, 40 * ms44},
      {"sync-dense junk ahead", syncDenseJunk(3000, 1) + song, 40, {}, 40 * ms44},
      {"sync-dense junk ahead, another", syncDenseJunk(6000, 2) + song, 40, {}, 40 * ms44},
      {"sync-dense junk between frames", half + syncDenseJunk(4000, 3) + half, 40, {}, 40 * ms44},
      {"sync-dense junk after the last frame", song + syncDenseJunk(2000, 4), 40, {}, 40 * ms44},
      // A header of the stream right where the last frame ends is a frame to a decoder in step
      // with the stream, which plays what it read before it looks further.
      {"junk that starts with a header", song + Bytes{0xFF, 0xFB, 0x90, 0x44} + Bytes(900, 0x11),
       41, {}, 41 * ms44},
      // A header whose bitrate field is forbidden starts no frame: the walk takes the song up
      // again at the next frame. One whose field names another bitrate is a frame of the wrong
      // length that decoders read as one; the walk takes the song up again after it (a frame of
      // 1044 bytes covers frames 20 and 21, and the start of 22).
      {"forbidden bitrate field", withBitrateIndex(song, frame20, 15), 39, {}, 39 * ms44},
      {"bitrate field too low", withBitrateIndex(song, frame20, 1), 40, {}, 40 * ms44},
      {"bitrate field too high", withBitrateIndex(song, frame20, 14), 38, {}, 38 * ms44},
      {"stereo, then mono", half + frames(20, {9, 5}, mono44), 40, {}, 40 * ms44},
      {"mono, then stereo", frames(20, {9, 5}, mono44) + half, 40, {}, 40 * ms44},
      {"every channel mode in turns", everyMode, 40, {}, 40 * ms44},
      {"44.1 kHz, then 48 kHz", half + frames(20, {9, 5}, at48), 40, {20}, 20 * (ms44 + ms48)},
      {"48 kHz, then 44.1 kHz", frames(20, {9, 5}, at48) + half, 40, {20}, 20 * (ms44 + ms48)},
      {"MPEG-1, then MPEG-2, then MPEG-1", half + frames(20, {8, 4}, mpeg2) + half, 60, {20, 40},
       40 * ms44 + 20 * msMpeg2},
      {"a tag between songs of two rates", half + text("TAG") + Bytes(125, ' ') +
       frames(20, {9}, at48), 40, {20}, 20 * (ms44 + ms48)},
      {"a short song of another rate at the end", half + frames(3, {9}, at48), 23, {20},
       20 * ms44 + 3 * ms48},
      // A lone frame of another rate, or a short run of them amid the song, is junk.
      {"a stray frame of another rate", half + frames(1, {9}, at48) + half, 40, {}, 40 * ms44},
      {"three frames of another rate amid the song", half + frames(3, {9}, at48) + half, 40, {},
       40 * ms44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<MpegStream> stream = walk(c.file);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->audioFrames(), c.frames);
    std::vector<std::size_t> changes;
    for (const FormatChange& change : stream->formatChanges) changes.push_back(change.frame);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(playingTimeMs(*stream), std::lround(c.ms));
  }
}

TEST(MpegStreamWalk, EveryFrameKeepsItsPartsFormat) {
  const Bytes file = frames(10, {9}, [](int i) { return mpeg1Header(i); }) +
                     frames(10, {9}, [](int i) { return mpeg1At48(i, true); }) +
                     frames(10, {8}, [](int i) { return mpeg2Header(i); });
  const std::optional<MpegStream> stream = walk(file);
  ASSERT_TRUE(stream.has_value());
  ASSERT_EQ(stream->frames.size(), 30u);
  const struct {
    std::size_t frame;
    int rate, samples;
    std::size_t partStart;
  } expected[] = {{0, 44100, 1152, 0},  {9, 44100, 1152, 0},  {10, 48000, 1152, 10},
                  {19, 48000, 1152, 10}, {20, 22050, 576, 20}, {29, 22050, 576, 20}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.frame);
    EXPECT_EQ(stream->formatOf(e.frame).sampleRate, e.rate);
    EXPECT_EQ(stream->formatOf(e.frame).samplesPerFrame, e.samples);
    EXPECT_EQ(stream->partStart(e.frame), e.partStart);
  }
  EXPECT_NEAR(framesMs(*stream, 5, 25), 5 * 1152 / 44.1 + 10 * 1152 / 48.0 + 5 * 576 / 22.05,
              1e-6);
  // The header of the first song describes it alone: its delay and padding are not believed.
  const Bytes info = lameInfoFrame({mpeg1Header(9), true, 0xF, 10, 0, 576, 1000});
  const std::optional<MpegStream> headed = walk(info + file);
  ASSERT_TRUE(headed.has_value());
  EXPECT_TRUE(headed->infoFrame);
  EXPECT_FALSE(trustedGapless(*headed).has_value());
  EXPECT_EQ(playingTimeMs(*headed), playingTimeMs(*stream));
}

}  // namespace
}  // namespace velkaro
