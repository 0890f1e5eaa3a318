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
      {"junk that starts with a header",
       song + Bytes{0xFF, 0xFB, 0x90, 0x44} + Bytes(900, 0x11),
       41,
       {},
       41 * ms44},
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
      {"MPEG-1, then MPEG-2, then MPEG-1",
       half + frames(20, {8, 4}, mpeg2) + half,
       60,
       {20, 40},
       40 * ms44 + 20 * msMpeg2},
      {"a tag between songs of two rates",
       half + text("TAG") + Bytes(125, ' ') + frames(20, {9}, at48),
       40,
       {20},
       20 * (ms44 + ms48)},
      {"a short song of another rate at the end",
       half + frames(3, {9}, at48),
       23,
       {20},
       20 * ms44 + 3 * ms48},
      // An encoder's or a cut's header frame starts the stream where it stands at the start,
      // however few frames follow it before junk (its frame count here is not believed).
      {"a header frame and two frames before junk",
       lameInfoFrame({mpeg1Header(9), true, 0xF, 0, 0, 576, 1000}) + frames(2, {9}, at44) +
           Bytes(900, 0x11) + frames(8, {9, 5, 11}, at44),
       10,
       {},
       10 * ms44},
      // A chance header in junk whose frame (MPEG-2.5, 1440 bytes) reaches exactly to the end
      // of the region covers the song's last frames: they are the song, not it.
      {"a chance frame in junk that ends the region",
       half + Bytes(300, 0x11) + Bytes{0xFF, 0xE3, 0xE8, 0x44} + Bytes(812, 0x11) +
           frames(6, {1}, at44),
       26,
       {},
       26 * ms44},
      // A lone frame of another rate, or a short run of them amid the song, is junk.
      {"a stray frame of another rate", half + frames(1, {9}, at48) + half, 40, {}, 40 * ms44},
      {"three frames of another rate amid the song",
       half + frames(3, {9}, at48) + half,
       40,
       {},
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
  } expected[] = {{0, 44100, 1152, 0},   {9, 44100, 1152, 0},  {10, 48000, 1152, 10},
                  {19, 48000, 1152, 10}, {20, 22050, 576, 20}, {29, 22050, 576, 20}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.frame);
    EXPECT_EQ(stream->formatOf(e.frame).sampleRate, e.rate);
    EXPECT_EQ(stream->formatOf(e.frame).samplesPerFrame, e.samples);
    EXPECT_EQ(stream->partStart(e.frame), e.partStart);
  }
  EXPECT_NEAR(framesMs(*stream, 5, 25), 5 * 1152 / 44.1 + 10 * 1152 / 48.0 + 5 * 576 / 22.05, 1e-6);
  // The header of the first song describes it alone: its delay and padding are not believed.
  const Bytes info = lameInfoFrame({mpeg1Header(9), true, 0xF, 10, 0, 576, 1000});
  const std::optional<MpegStream> headed = walk(info + file);
  ASSERT_TRUE(headed.has_value());
  EXPECT_TRUE(headed->infoFrame);
  EXPECT_FALSE(trustedGapless(*headed).has_value());
  EXPECT_EQ(playingTimeMs(*headed), playingTimeMs(*stream));
}

// A program's table of jumps into its libraries holds, every 64 bytes, what reads as a Layer I
// frame header (FF FF 25 ..: 64 kbit/s at 48 kHz, frames of 64 bytes): a short run deep inside
// the program's own bytes. Frames are a song's where they start within the longest frame of their
// format (452 bytes here), where an Info header leads them, or where the bytes around them that
// are not zeros are at most four times theirs.
TEST(MpegStreamWalk, AShortRunAmidOtherBytesIsNoSong) {
  const auto layer1 = [](int) { return std::array<std::uint8_t, 4>{0xFF, 0xFF, 0x25, 0x00}; };
  const Bytes run = frames(11, {0}, layer1);  // 704 bytes
  const auto own = [](std::size_t size) { return Bytes(size, 0x11); };
  const Bytes song = frames(10, {9}, [](int i) { return mpeg1Header(i); });
  const Bytes info = lameInfoFrame({mpeg1Header(9), true, 0xF, 10, 0, 576, 1000});
  const Bytes eight = frames(8, {0}, layer1);  // 512 bytes
  struct Case {
    const char* name;
    Bytes file;
    std::int64_t frames;  // 0 for no song
  };
  const Case cases[] = {
      {"deep inside a program's bytes", own(8192) + run + own(26000), 0},
      {"at the start of the file, junk after it", run + own(34000), 11},
      {"within the longest frame of the start", own(451) + run + own(34000), 11},
      {"just past it", own(452) + run + own(34000), 0},
      {"amid zeros", Bytes(8192, 0) + run + Bytes(26000, 0), 11},
      {"amid four times its bytes", own(2000) + run + own(816), 11},
      {"amid one byte more", own(2000) + run + own(817), 0},
      {"zeros among the bytes around it", own(2000) + Bytes(5000, 0) + run + own(816), 11},
      {"junk between its frames counts too", own(1000) + eight + own(2000) + eight + own(1200), 0},
      {"zeros between its frames do not", own(1000) + eight + Bytes(2000, 0) + eight + own(1200),
       16},
      {"a Layer III song amid more bytes", own(8192) + song + own(40000), 0},
      {"the same led by its Info header", own(8192) + info + song + own(40000), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<MpegStream> stream = walk(c.file);
    EXPECT_EQ(stream ? stream->audioFrames() : 0, c.frames);
  }
}

}  // namespace
}  // namespace velkaro
