#include "mp3/cut_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "mp3/lame_crc.h"
#include "mp3/timeline.h"
#include "tests/mp3/mp3_bytes.h"

namespace velkaro {
namespace {

using namespace mp3_test;

// What the song meter learns of a file, for the cut to work from.
SongLayout measure(const Bytes& file) {
  const auto size = static_cast<std::int64_t>(file.size());
  SongLayout song;
  song.region = findAudioRegion(size, readerOf(file));
  bool failed = false;
  song.stream = *scanMpegStream(song.region, readerOf(file), failed);
  if (song.stream.infoFrame) {
    const auto at = static_cast<std::size_t>(song.stream.frames[0]);
    song.infoFrame.assign(file.begin() + at, file.begin() + at + song.stream.lengths[0]);
  }
  song.length = findId3v2Length(size, readerOf(file));
  return song;
}

Bytes written(const CutLayout& layout, const Bytes& file) {
  Bytes out;
  for (const CutPiece& piece : layout.pieces) {
    if (!piece.bytes.empty()) {
      out = out + piece.bytes;
    } else {
      out.insert(out.end(), file.begin() + piece.offset, file.begin() + piece.offset + piece.count);
    }
  }
  return out;
}

Bytes tagWithLength() {
  const Bytes frames = text("TIT2") + bigEndian(6, 4) + Bytes{0, 0, 0} + text("Title") +
                       text("TLEN") + bigEndian(6, 4) + Bytes{0, 0, 0} + text("24000");
  return text("ID3") + Bytes{3, 0, 0} + syncSafe(static_cast<std::uint32_t>(frames.size() + 16)) +
         frames + Bytes(16, 0);
}

const auto kMpeg1 = [](int index) { return mpeg1Header(index); };
const auto kMpeg2Mono = [](int index) { return mpeg2Header(index, true); };

Bytes cbr() { return frames(40, {9}, kMpeg1); }
Bytes vbr() { return frames(40, {9, 11, 5, 14, 9}, kMpeg1); }

// A song as LAME writes it: its Info/Xing header frame, then the frames.
Bytes lameSong(const Bytes& audio, bool constant, int frameCount) {
  const LameFrame info{mpeg1Header(9),
                       constant,
                       0xF,
                       static_cast<std::uint32_t>(frameCount),
                       static_cast<std::uint32_t>(audio.size() + 417),
                       576,
                       1100};
  return lameInfoFrame(info) + audio;
}

// A place in the song: `offset` bytes into its frame `index` (from the end where negative), or
// the start or end of the audio region.
struct At {
  int index;
  int offset;
};
constexpr int kRegionStart = 1000;
constexpr int kRegionEnd = 1001;

std::int64_t resolve(const SongLayout& song, At at) {
  if (at.index == kRegionStart) return song.region.begin;
  if (at.index == kRegionEnd) return song.region.end;
  const auto count = static_cast<int>(song.stream.frames.size());
  return song.stream.frames[static_cast<std::size_t>(at.index < 0 ? count + at.index : at.index)] +
         at.offset;
}

struct Case {
  const char* name;
  Bytes file;
  At begin;
  At end;
  int warmUp;  // frames of the song before the first kept one that come along to prime decoders
};

// The frames' bodies start with side information whose first bits say how far back their audio
// data begins (up to 254 bytes here): the cut must carry those bytes along.
std::vector<Case> cases() {
  return {
      {"CBR, both edges mid-frame, ID3v1 after",
       tagWithLength() + cbr() + id3v1(),
       {3, 100},
       {-5, 200},
       1},
      {"CBR, tail through a frame header", cbr() + id3v1(), {2, 300}, {-4, 2}, 1},
      {"VBR, edges on frame starts", tagWithLength() + vbr() + id3v1(), {5, 0}, {-3, 0}, 1},
      {"VBR, tail at the end of the audio", vbr() + id3v1(), {7, 5}, {kRegionEnd, 0}, 1},
      {"VBR, head in the first frame", vbr() + id3v1(), {0, 5}, {-3, 0}, 1},
      {"VBR with Xing, head 0",
       tagWithLength() + lameSong(vbr(), false, 40) + id3v1(),
       {kRegionStart, 0},
       {-6, 50},
       0},
      {"CBR with Info, head 0",
       lameSong(cbr(), true, 40) + id3v1(),
       {kRegionStart, 0},
       {-2, 416},
       0},
      {"CBR with Info, head in the header frame", lameSong(cbr(), true, 40), {0, 200}, {-1, 0}, 0},
      {"CBR with Info, head in the first audio frame",
       lameSong(cbr(), true, 40),
       {1, 10},
       {-1, 0},
       1},
      {"CBR with Info, head mid-frame", lameSong(cbr(), true, 40), {4, 10}, {-1, 0}, 1},
      // 1000 bytes and more of a cut frame's tail: they come along whole with the frame.
      {"320 kbit/s, head near a frame start",
       frames(20, {14}, kMpeg1) + id3v1(),
       {3, 60},
       {-2, 500},
       1},
      // Long enough for the CRC of the kept audio to come from the walk's marks.
      {"long VBR song, cut far from its ends",
       vbr() + frames(600, {9, 11, 5, 14, 9}, kMpeg1),
       {100, 33},
       {-150, 7},
       1},
      // MPEG-2 frames hold one granule: two frames prime the decoder.
      {"MPEG-2 mono VBR",
       tagWithLength() + frames(60, {8, 4, 10}, kMpeg2Mono) + id3v1(),
       {5, 30},
       {-7, 40},
       2},
      {"MPEG-2 mono VBR, head in the second frame",
       frames(60, {8, 4, 10}, kMpeg2Mono),
       {1, 30},
       {-7, 40},
       2},
      {"MPEG-2 mono VBR, head on the second frame",
       frames(60, {8, 4, 10}, kMpeg2Mono),
       {1, 0},
       {-7, 40},
       1},
  };
}

// Where the LAME tag of a header frame made or rewritten here starts.
std::size_t lameTagAt(std::int64_t header, const MpegFrameHeader& format) {
  return static_cast<std::size_t>(header) + 4 + sideInformationSize(format) + 120;
}

TEST(CutLayout, WritesAStreamThatSaysWhatItHolds) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const SongLayout song = measure(c.file);
    const std::int64_t begin = resolve(song, c.begin);
    const std::int64_t end = resolve(song, c.end);
    bool readFailed = false;
    const std::optional<CutLayout> layout = layoutCut(
        song, static_cast<std::int64_t>(c.file.size()), begin, end, readerOf(c.file), readFailed);
    ASSERT_TRUE(layout);
    EXPECT_FALSE(readFailed);
    const Bytes out = written(*layout, c.file);
    ASSERT_EQ(static_cast<std::int64_t>(out.size()), layout->size());

    // The kept bytes come through unchanged, but for the song's own header frame where it is
    // kept and rewritten.
    const MpegStream& in = song.stream;
    const bool keepsInfo = in.infoFrame && begin <= in.frames[0];
    const std::int64_t from = keepsInfo ? in.frameEnd(0) : begin;
    const Bytes kept(c.file.begin() + from, c.file.begin() + end);
    const auto found = std::search(out.begin(), out.end(), kept.begin(), kept.end());
    ASSERT_NE(found, out.end()) << "kept bytes";

    // Read again, the output is one unbroken run of frames headed by a header frame that counts
    // them and their bytes.
    const auto size = static_cast<std::int64_t>(out.size());
    const AudioRegion region = findAudioRegion(size, readerOf(out));
    bool failed = false;
    const std::optional<MpegStream> stream = scanMpegStream(region, readerOf(out), failed);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->infoFrame);
    ASSERT_TRUE(stream->info);
    EXPECT_EQ(stream->frames.front(), region.begin) << "header frame right after the tags";
    for (std::size_t i = 1; i < stream->frames.size(); ++i) {
      ASSERT_EQ(stream->frames[i], stream->frameEnd(i - 1)) << "no bytes before frame " << i;
    }
    EXPECT_EQ(stream->frameEnd(stream->frames.size() - 1), region.end)
        << "the trailing tags start right after a whole frame";
    EXPECT_EQ(std::int64_t{stream->info->frames}, stream->audioFrames());
    ASSERT_TRUE(stream->info->bytes);
    EXPECT_EQ(std::int64_t{*stream->info->bytes}, region.end - region.begin);
    EXPECT_EQ(stream->constantBitrate, stream->info->constantBitrate);

    // Ahead of the first kept frame: the song's frames that prime the decoder, whole, and ahead
    // of them at most one silent frame, which carries the audio data they reach back for.
    const std::size_t firstKept = std::max<std::size_t>(in.infoFrame ? 1 : 0, in.frameFrom(begin));
    const std::size_t copied = firstKept - static_cast<std::size_t>(c.warmUp);
    const auto keptFrames = std::count_if(in.frames.begin(), in.frames.end(), [&](std::int64_t f) {
      return f >= begin && f < end && !(in.infoFrame && f == in.frames[0]);
    });
    const std::int64_t silent = stream->audioFrames() - keptFrames - c.warmUp;
    ASSERT_TRUE(silent == 0 || silent == 1) << silent;
    if (!keepsInfo) {
      const std::int64_t copiedAt = stream->frames[1 + static_cast<std::size_t>(silent)];
      const std::int64_t songFrom = std::min(in.frames[copied], begin);
      EXPECT_TRUE(std::equal(c.file.begin() + songFrom, c.file.begin() + end,
                             out.begin() + copiedAt - (in.frames[copied] - songFrom)))
          << "the song's bytes from the first frame that primes the decoder";
      const std::uint8_t* copiedSide = c.file.data() + in.frames[copied] + 4;
      const int reach =
          in.format.version == 3 ? (copiedSide[0] << 1) | (copiedSide[1] >> 7) : copiedSide[0];
      if (silent == 1) {
        const Bytes made(out.begin() + stream->frames[1], out.begin() + stream->frameEnd(1));
        const std::size_t side = sideInformationSize(in.format);
        EXPECT_EQ(std::count(made.begin() + 4, made.begin() + 4 + static_cast<long>(side), 0),
                  static_cast<long>(side))
            << "a silent frame";
        // Where the frame before reaches back no further than the frame before it, what it
        // reaches for is that frame's last bytes.
        const std::int64_t previousData = copied > (in.infoFrame ? 1u : 0u)
                                              ? in.frameEnd(copied - 1) - in.frames[copied - 1] -
                                                    4 - static_cast<std::int64_t>(side)
                                              : 0;
        if (reach > 0 && reach <= previousData) {
          EXPECT_TRUE(std::equal(made.end() - reach, made.end(),
                                 c.file.begin() + in.frames[copied] - reach))
              << "the audio data the first copied frame reaches back for";
        }
      }
    }

    // Gapless players play the samples of the kept frames that the song itself plays, and drop
    // the frames ahead of them.
    ASSERT_TRUE(stream->gapless);
    const std::int64_t perFrame = in.format.samplesPerFrame;
    const std::size_t songFirst = in.infoFrame ? 1 : 0;
    const auto samplesBefore = [&](std::size_t frame) {
      return static_cast<std::int64_t>(frame - songFirst) * perFrame;
    };
    const std::int64_t songSkip = in.gapless ? in.gapless->delay + 529 : 0;
    const std::int64_t playFrom = std::max(samplesBefore(firstKept), songSkip);
    const bool tailCut = end < in.frameEnd(in.frames.size() - 1);
    std::int64_t playTo = samplesBefore(firstKept) + keptFrames * perFrame;
    if (!tailCut && in.gapless) playTo -= in.gapless->padding - 529;
    EXPECT_EQ(playedSamples(*stream), playTo - playFrom);
    if (!keepsInfo) {
      EXPECT_EQ(stream->gapless->delay + 529, playFrom - samplesBefore(copied) + silent * perFrame);
    }
    if (tailCut) {
      EXPECT_EQ(stream->gapless->padding, 529);
    }

    // The LAME tag's CRC of the frame before it, and its CRC of the audio frames after it.
    const std::size_t lameAt = lameTagAt(region.begin, in.format);
    const auto info = static_cast<std::size_t>(region.begin);
    EXPECT_EQ(bigEndian(lameCrc(std::span(out).subspan(info, lameAt - info + 34)), 2),
              Bytes(out.begin() + static_cast<long>(lameAt) + 34,
                    out.begin() + static_cast<long>(lameAt) + 36));
    const std::int64_t music = stream->frameEnd(0);
    EXPECT_EQ(
        bigEndian(lameCrc(std::span(out).subspan(static_cast<std::size_t>(music),
                                                 static_cast<std::size_t>(region.end - music))),
                  2),
        Bytes(out.begin() + static_cast<long>(lameAt) + 32,
              out.begin() + static_cast<long>(lameAt) + 34));

    EXPECT_EQ(layout->frames, stream->audioFrames());
    EXPECT_EQ(layout->lengthMs, playingTimeMs(*stream)) << "as the meter measures the output";

    // The last frame is the song's own, whole: its side information names main data up to its
    // end, which a decoder needs to play it.
    const std::size_t lastKept = in.frameFrom(end) - 1;
    const std::int64_t lastOut = stream->frames.back();
    EXPECT_EQ(
        Bytes(out.begin() + lastOut, out.begin() + stream->frameEnd(stream->frames.size() - 1)),
        Bytes(c.file.begin() + in.frames[lastKept], c.file.begin() + in.frameEnd(lastKept)));

    if (song.length) {
      const std::optional<Id3v2Length> length = findId3v2Length(size, readerOf(out));
      ASSERT_TRUE(length);
      EXPECT_EQ(length->milliseconds, std::to_string(layout->lengthMs));
    }
    const auto trailing = static_cast<std::int64_t>(c.file.size()) - song.region.end;
    EXPECT_TRUE(std::equal(out.end() - trailing, out.end(), c.file.end() - trailing));
  }
}

// A cut that starts in junk ahead of the song, or ahead of a song of another rate joined to it,
// keeps no more of the junk than a frame made here can carry: what is left loose between the
// frames made and the copied ones would be searched for frames again, and a short run of the
// joined song's frames there (junk to the walk of the song) would be counted as the output's.
// A cut that ends in junk after a frame ends with that frame, for the same reason: a chance
// header in the junk whose frame reaches the output's end would pass for a frame.
TEST(CutLayout, LeavesOutJunkNoFrameCarries) {
  const auto at48 = [](int index) {
    return std::array<std::uint8_t, 4>{0xFF, 0xFB, static_cast<std::uint8_t>(index << 4 | 0x04),
                                       0x44};
  };
  const Bytes junk(1000, 0x11);
  const struct {
    const char* name;
    Bytes file;
    std::int64_t begin;
    std::int64_t end;          // 0: the end of the audio
    std::int64_t audioFrames;  // copied, and made ahead of them
  } cases[] = {
      {"junk ahead of the song", Bytes(4000, 0x11) + cbr() + id3v1(), 1000, 0, 41},
      {"junk ahead of the song's header frame", Bytes(1000, 0x11) + lameSong(cbr(), true, 40), 500,
       0, 40},
      {"junk ahead of a joined song, with a short run of its frames",
       frames(20, {9}, kMpeg1) + junk + frames(6, {9}, at48) + junk + frames(20, {9, 5}, at48),
       20 * 417 + 500, 0, 21},
      // In the junk, a header whose frame (1044 bytes) would end where the cut does.
      {"junk after the song, the cut ending in it",
       cbr() + Bytes(300, 0x11) + Bytes{0xFF, 0xFB, 0xE0, 0x44} + Bytes(3000, 0x11) + id3v1(),
       417 * 30 + 100, 417 * 40 + 300 + 1044, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SongLayout song = measure(c.file);
    bool readFailed = false;
    const std::optional<CutLayout> layout =
        layoutCut(song, static_cast<std::int64_t>(c.file.size()), c.begin,
                  c.end > 0 ? c.end : song.region.end, readerOf(c.file), readFailed);
    ASSERT_TRUE(layout);
    const Bytes out = written(*layout, c.file);
    EXPECT_EQ(std::search(out.begin(), out.end(), junk.begin(), junk.begin() + 64), out.end());

    const AudioRegion region =
        findAudioRegion(static_cast<std::int64_t>(out.size()), readerOf(out));
    bool failed = false;
    const std::optional<MpegStream> stream = scanMpegStream(region, readerOf(out), failed);
    ASSERT_TRUE(stream && stream->infoFrame && stream->info);
    EXPECT_EQ(stream->frames.front(), region.begin);
    for (std::size_t i = 1; i < stream->frames.size(); ++i) {
      ASSERT_EQ(stream->frames[i], stream->frameEnd(i - 1)) << "no bytes before frame " << i;
    }
    EXPECT_EQ(std::int64_t{stream->info->frames}, stream->audioFrames());
    EXPECT_EQ(std::int64_t{*stream->info->bytes}, region.end - region.begin);
    EXPECT_EQ(stream->audioFrames(), c.audioFrames);
    EXPECT_EQ(layout->lengthMs, playingTimeMs(*stream));
  }
}

// An output that ends with its audio, where the last frame's data holds "TAG" 128 bytes before
// its end, would be read as ending in an ID3v1 tag that takes the end of that frame: an empty tag
// after the frame says where the audio ends.
TEST(CutLayout, EndsWithATagWhereTheAudioWouldReadAsOne) {
  Bytes song = cbr();
  std::copy_n("TAG", 3, song.end() - 128);
  song = song + Bytes(1000, 0);
  const SongLayout layout = measure(song);
  ASSERT_EQ(layout.stream.frames.size(), 40u);
  bool readFailed = false;
  const std::optional<CutLayout> cut =
      layoutCut(layout, static_cast<std::int64_t>(song.size()), layout.stream.frames[3] + 10,
                layout.region.end, readerOf(song), readFailed);
  ASSERT_TRUE(cut);
  const Bytes out = written(*cut, song);
  Bytes emptyTag = text("TAG") + Bytes(124, 0) + Bytes{0xFF};
  EXPECT_TRUE(std::equal(emptyTag.begin(), emptyTag.end(), out.end() - 128));
  const AudioRegion region = findAudioRegion(static_cast<std::int64_t>(out.size()), readerOf(out));
  bool failed = false;
  const std::optional<MpegStream> stream = scanMpegStream(region, readerOf(out), failed);
  ASSERT_TRUE(stream && stream->info);
  EXPECT_EQ(stream->frameEnd(stream->frames.size() - 1), region.end);
  EXPECT_EQ(std::int64_t{stream->info->frames}, stream->audioFrames());
  EXPECT_EQ(std::int64_t{*stream->info->bytes}, region.end - region.begin);
}

TEST(CutLayout, ReportsASongThatCannotBeReadAgain) {
  const Bytes file = vbr() + id3v1();
  const SongLayout song = measure(file);
  const Bytes shorter(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
  bool readFailed = false;
  EXPECT_FALSE(layoutCut(song, static_cast<std::int64_t>(file.size()), song.stream.frames[5],
                         song.stream.frames[30], readerOf(shorter), readFailed));
  EXPECT_TRUE(readFailed);
}

TEST(CutLayout, IsEmptyWithoutAWholeFrameThatPlays) {
  const Bytes plain = cbr() + id3v1();
  const Bytes withInfo = lameSong(cbr(), true, 40);
  struct Empty {
    const char* name;
    const Bytes& file;
    At begin;
    At end;
  };
  const Empty cases[] = {
      {"inside one frame", plain, {3, 10}, {3, 400}},
      {"the end of one frame and the start of the next", plain, {3, 10}, {4, 300}},
      {"the header frame and part of the first audio frame", withInfo, {kRegionStart, 0}, {1, 416}},
      {"nothing", plain, {5, 0}, {5, 0}},
  };
  for (const Empty& c : cases) {
    SCOPED_TRACE(c.name);
    const SongLayout song = measure(c.file);
    bool readFailed = false;
    EXPECT_FALSE(layoutCut(song, static_cast<std::int64_t>(c.file.size()), resolve(song, c.begin),
                           resolve(song, c.end), readerOf(c.file), readFailed));
    EXPECT_FALSE(readFailed);
  }
}

TEST(CutLayout, NearestSampleRoundsTypedSecondsHalvesUp) {
  const struct {
    double seconds;
    int rate;
    std::int64_t sample;
  } cases[] = {
      {0, 44100, 0},
      {7.77, 44100, 342657},  // 342656.99999999994 as doubles multiply
      {0.005, 44100, 221},    // 220.5
      {0.01, 22050, 221},     // 220.5
      {0.0000625, 8000, 1},   // 0.5
      {0.00001, 44100, 0},    // 0.441
      {0.0000114, 44100, 1},  // 0.50274
      {29.999977, 44100, 1322999},
      {1e300, 48000, std::int64_t{1} << 50},  // past any song, no overflow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s at " + std::to_string(c.rate));
    EXPECT_EQ(nearestSample(c.seconds, c.rate), c.sample);
  }
}

}  // namespace
}  // namespace velkaro
