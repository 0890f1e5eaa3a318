// What a cut sounds like: songs made with lame are cut as the window cuts them and decoded with
// libmpg123, gapless as players decode them; every sample of the output must be the song's own
// sample of the kept frames, from the first to the last.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cut_options.h"
#include "core/folder_cut.h"
#include "core/loudness.h"
#include "core/song_cut.h"
#include "core/song_meter.h"
#include "core/song_split.h"
#include "mp3/cut_layout.h"
#include "mp3/info_frame.h"
#include "mp3/lame_crc.h"
#include "mp3/level_change.h"
#include "mp3/side_info.h"
#include "mp3/stream_scan.h"
#include "platform/posix/posix_file_system.h"
#include "tests/media/media_test_support.h"

namespace velkaro {
namespace {

using namespace test;

struct Song {
  const char* name;
  int rate;
  int channels;  // of the samples lame is given
  const char* lameFlags;
};

// A chord over noise whose loudness changes every half second: the encoder spreads its bits
// unevenly, so frames reach far back into the bit reservoir.
void writePcm(const std::string& path, const Song& song, double seconds) {
  std::ofstream out(path, std::ios::binary);
  std::uint32_t seed = 99;
  const auto samples = static_cast<long>(song.rate * seconds);
  std::vector<std::int16_t> block;
  for (long i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / song.rate;
    const double level = 0.1 + 0.8 * ((i / (song.rate / 2)) % 4) / 3.0;
    for (int c = 0; c < song.channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 0.3;
      const double chord = std::sin(2 * std::numbers::pi * (220 + 55 * c) * t) +
                           0.5 * std::sin(2 * std::numbers::pi * 277.2 * t);
      block.push_back(static_cast<std::int16_t>(8000 * level * (chord + noise)));
    }
  }
  out.write(reinterpret_cast<const char*>(block.data()),
            static_cast<std::streamsize>(block.size() * sizeof(std::int16_t)));
}

std::string makeSong(const TempDir& dir, const Song& song,
                     void (*write)(const std::string&, const Song&, double) = writePcm,
                     double seconds = 8.0) {
  const std::string pcm = dir / (std::string(song.name) + ".raw");
  const std::string mp3 = dir / (std::string(song.name) + ".mp3");
  write(pcm, song, seconds);
  const std::string command = "lame --quiet -r -s " + std::to_string(song.rate / 1000.0) +
                              " --bitwidth 16 --signed " + "--little-endian -m " +
                              (song.channels == 1 ? "m" : "j") + " " + song.lameFlags + " '" + pcm +
                              "' '" + mp3 + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("lame failed: " + command);
  return mp3;
}

// Interleaved 16-bit samples as a gapless player decodes the file.
std::vector<std::int16_t> decode(const std::string& path, int& channels) {
  static const int init = mpg123_init();
  (void)init;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (h == nullptr) throw std::runtime_error("mpg123_new");
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  mpg123_format_none(h);
  for (const long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L}) {
    mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  std::vector<std::int16_t> samples;
  if (mpg123_open(h, path.c_str()) != MPG123_OK) {
    mpg123_delete(h);
    throw std::runtime_error("mpg123 cannot open " + path);
  }
  long rate = 0;
  int encoding = 0;
  mpg123_getformat(h, &rate, &channels, &encoding);
  unsigned char buffer[16384];
  for (;;) {
    std::size_t done = 0;
    const int rc = mpg123_read(h, buffer, sizeof buffer, &done);
    const auto* s = reinterpret_cast<const std::int16_t*>(buffer);
    samples.insert(samples.end(), s, s + done / 2);
    if (rc == MPG123_NEW_FORMAT) mpg123_getformat(h, &rate, &channels, &encoding);
    if (rc == MPG123_DONE || (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)) break;
  }
  mpg123_close(h);
  mpg123_delete(h);
  return samples;
}

// The first of `out`'s frames of samples that is more than 2 LSB from `whole`'s from frame
// `from` on, and how many samples are; -1 and 0 where none is.
struct WrongSamples {
  std::int64_t first = -1;
  std::int64_t count = 0;
};
WrongSamples compareSamples(const std::vector<std::int16_t>& out,
                            const std::vector<std::int16_t>& whole, std::int64_t from,
                            int channels) {
  WrongSamples wrong;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int expected = whole[static_cast<std::size_t>(from * channels) + i];
    if (std::abs(out[i] - expected) > 2) {
      if (wrong.first < 0) wrong.first = static_cast<std::int64_t>(i) / channels;
      ++wrong.count;
    }
  }
  return wrong;
}

// Where the LAME tag of a written file's header frame starts, and that its music CRC is that of
// every byte after the header frame.
std::size_t expectMusicCrc(const Bytes& written) {
  const MpegFrameHeader header = *parseMpegFrameHeader(written);
  const std::size_t lameAt = 4 + sideInformationSize(header) + 120;
  const std::uint16_t music = lameCrc(std::span(written).subspan(header.length));
  EXPECT_EQ(written[lameAt + 32], music >> 8);
  EXPECT_EQ(written[lameAt + 33], music & 0xFF);
  return lameAt;
}

struct Stretch {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// The song's samples that the cut keeps, as indices into its gapless decode: those of the kept
// frames (from the first whole one to the one the tail went through) that the song itself plays.
Stretch keptStretch(const SongMeasure& song, const CutPlan& plan) {
  const MpegStream& stream = song.layout->stream;
  const std::vector<std::int64_t>& frames = stream.frames;
  const std::size_t songFirst = stream.infoFrame ? 1 : 0;
  const std::int64_t perFrame = stream.format.samplesPerFrame;
  const std::size_t first = std::max(stream.frameFrom(plan.audio.offset), songFirst);
  const std::size_t end = stream.frameFrom(plan.audio.offset + plan.audio.count);
  const auto samplesBefore = [&](std::size_t frame) {
    return static_cast<std::int64_t>(frame - songFirst) * perFrame;
  };
  const std::int64_t skip = stream.gapless ? stream.gapless->delay + 529 : 0;
  std::int64_t songEnd = samplesBefore(frames.size());
  if (stream.gapless) songEnd -= stream.gapless->padding - 529;
  return {std::max(samplesBefore(first), skip) - skip,
          std::min(samplesBefore(end), songEnd) - skip};
}

// The songs the cut's sound is checked on: every layout of Layer III lame writes, with and without
// an Info header and check words.
const Song kCutSongs[] = {
    {"VBR joint stereo", 44100, 2, "-V2"},
    {"CBR with check words", 44100, 2, "-b 160 -p"},
    {"mono VBR", 44100, 1, "-V2"},
    {"MPEG-2 22.05 kHz VBR", 22050, 2, "-V2"},
    {"MPEG-2.5 11.025 kHz", 11025, 2, "-V4"},
    {"MPEG-2.5 with check words", 8000, 1, "-b 16 -p"},
    {"48 kHz plain stereo", 48000, 2, "-b 192 -m s"},
    {"32 kHz CBR", 32000, 2, "-b 96"},
    {"no Info header and no LAME tag", 44100, 2, "-b 128 -t"},
    {"VBR without an Info header", 44100, 2, "-V2 -t"},
};

// A song of the table, made by lame and decoded whole, gaplessly.
struct DecodedSong {
  std::string path;
  std::vector<std::int16_t> samples;
  int channels = 0;
};

DecodedSong makeAndDecode(const TempDir& dir, const Song& made) {
  DecodedSong song;
  song.path = makeSong(dir, made);
  song.samples = decode(song.path, song.channels);
  return song;
}

// A cut planned, judged, written to `target` and decoded as a player hears it.
struct HeardCut {
  CutPlan plan;
  CutVerdict verdict = CutVerdict::Cut;
  FileError written = FileError::None;
  std::vector<std::int16_t> samples;
  int channels = 0;
};

HeardCut cutAndDecode(Mp3SongMeter& meter, PosixFileSystem& files, const std::string& source,
                      const TrimSeconds& seconds, const std::string& target) {
  HeardCut cut;
  cut.plan = planCut(meter.measure(source), seconds, files, source);
  cut.verdict = judgeCut(cut.plan, seconds);
  if (cut.verdict != CutVerdict::Cut) return cut;
  cut.written = writeCut(files, source, cut.plan, target);
  if (cut.written == FileError::None) cut.samples = decode(target, cut.channels);
  return cut;
}

TEST(CutSound, EverySampleIsTheSongsOwnFromTheFirstToTheLast) {
  if (std::system("lame --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const struct {
    const char* head;
    const char* tail;
  } cuts[] = {
      {"3.3", "2"},
      {"0", "1.5"},     // the header frame kept and rewritten
      {"0.03", "0.5"},  // within the first three frames
      {"0.3", "0"},     // the song's own end
  };
  const TempDir dir;
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  for (const Song& made : kCutSongs) {
    const DecodedSong whole = makeAndDecode(dir, made);
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(made.name) + ", head " + cut.head + ", tail " + cut.tail);
      const std::string target = dir / "cut.mp3";
      const HeardCut heard =
          cutAndDecode(meter, files, whole.path, readTrimSeconds(cut.head, cut.tail), target);
      ASSERT_EQ(heard.verdict, CutVerdict::Cut);
      ASSERT_EQ(heard.written, FileError::None);
      ASSERT_EQ(heard.channels, whole.channels);
      const Stretch kept = keptStretch(meter.measure(whole.path), heard.plan);
      ASSERT_EQ(static_cast<std::int64_t>(heard.samples.size()),
                (kept.to - kept.from) * whole.channels)
          << "the kept frames' samples, no more and no less";
      const WrongSamples wrong =
          compareSamples(heard.samples, whole.samples, kept.from, whole.channels);
      EXPECT_EQ(wrong.count, 0) << "first wrong sample " << wrong.first;
      // The LAME tag's CRC of the audio frames after it, taken from the walk's marks.
      expectMusicCrc(readBytes(target));
      EXPECT_EQ(meter.measure(target).lengthMs,
                std::lround((kept.to - kept.from) * 1000.0 / made.rate))
          << "the meter measures the output as it plays";
    }
  }
}

}  // namespace
}  // namespace velkaro

namespace velkaro {
namespace {

// The playing time of a file as a gapless player decodes it, every part at its own rate, and the
// channel counts of its parts in turn.
struct Played {
  double ms = 0;
  std::vector<int> channels;
};

Played play(const std::string& path) {
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (h == nullptr) throw std::runtime_error("mpg123_new");
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  if (mpg123_open(h, path.c_str()) != MPG123_OK) {
    mpg123_delete(h);
    throw std::runtime_error("mpg123 cannot open " + path);
  }
  Played played;
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  mpg123_getformat(h, &rate, &channels, &encoding);
  played.channels.push_back(channels);
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    std::size_t size = 0;
    const int rc = mpg123_decode_frame(h, &frame, &audio, &size);
    if (rc == MPG123_NEW_FORMAT) {
      mpg123_getformat(h, &rate, &channels, &encoding);
      if (channels != played.channels.back()) played.channels.push_back(channels);
    }
    if (rc == MPG123_DONE || (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)) break;
    played.ms += static_cast<double>(size) / (mpg123_encsize(encoding) * channels) * 1000.0 / rate;
  }
  mpg123_delete(h);
  return played;
}

// Songs joined end to end (as `cat` joins them) of two channel modes or two sample rates: a cut
// inside either song, or across the join, plays what it keeps, and the meter measures the
// output as a decoder plays it.
TEST(CutSound, CutsOfJoinedSongsPlayWhatTheyKeep) {
  if (std::system("lame --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const TempDir dir;
  const std::string stereo = makeSong(dir, {"stereo", 44100, 2, "-b 128"});
  const std::string mono = makeSong(dir, {"mono", 44100, 1, "-V4"});
  const std::string at48 = makeSong(dir, {"at48", 48000, 2, "-b 160"});
  const struct {
    const char* name;
    std::string first, second;
    std::vector<int> channels;
  } joins[] = {
      {"stereo, then mono", stereo, mono, {2, 1}},
      {"mono, then stereo", mono, stereo, {1, 2}},
      {"44.1 kHz, then 48 kHz", stereo, at48, {2}},
  };
  const struct {
    const char* head;
    const char* tail;
    bool across;
  } cuts[] = {
      {"1", "1", true},       // across the join, eight seconds in
      {"0", "9.5", false},    // the first song's header frame kept, the second song cut away
      {"2.5", "10", false},   // inside the first song
      {"9.3", "1.2", false},  // inside the second song
      {"7.95", "0", true},    // from the last frames of the first song to the end
  };
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  for (const auto& join : joins) {
    const std::string source = dir / "joined.mp3";
    writeBytes(source, readBytes(join.first) + readBytes(join.second));
    const SongMeasure song = meter.measure(source);
    ASSERT_EQ(song.kind, SongKind::Mp3);
    // The first song's header describes it alone, and the meter believes none of it; a player
    // that drops its delay and padding all the same plays two frames less at most.
    const Played whole = play(source);
    EXPECT_NEAR(song.lengthMs, whole.ms, 2 * 26.2) << join.name;
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(join.name) + ", head " + cut.head + ", tail " + cut.tail);
      const TrimSeconds seconds = readTrimSeconds(cut.head, cut.tail);
      const CutPlan plan = planCut(song, seconds, files, source);
      ASSERT_EQ(judgeCut(plan, seconds), CutVerdict::Cut);
      const std::string target = dir / "cut.mp3";
      ASSERT_EQ(writeCut(files, source, plan, target), FileError::None);
      const Played out = play(target);
      const SongMeasure measured = meter.measure(target);
      ASSERT_EQ(measured.kind, SongKind::Mp3);
      // A cut across the join plays every frame it carries, warm-up frames included: no
      // delay and padding describe frames of two formats.
      // The kept frames as the song times them, less the encoder's delay where the cut starts
      // the song; a cut across the join plays the frames that prime the decoder as well.
      const double kept = *plan.endMs - *plan.startMs;
      EXPECT_NEAR(out.ms, kept, cut.across ? 3 * 26.2 : 26.2) << "the kept frames";
      EXPECT_NEAR(measured.lengthMs, out.ms, cut.across ? 27 : 1) << "measured as it plays";
      if (cut.across) {
        EXPECT_EQ(out.channels.back(), join.channels.back());
      }
    }
  }
}

// A cut to the sample plays exactly round(head × rate) to N − round(tail × rate) − 1 of the
// song's gapless decode, whatever the song's kind; its header frame's LAME tag says so, and both
// of the tag's CRCs are right.
TEST(CutSound, ToTheSampleEveryAskedSampleAndNoOther) {
  if (std::system("lame --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const struct {
    const char* what;
    const char* head;
    const char* tail;
  } cuts[] = {
      {"within the song", "3.3", "2"},
      {"in the first frame", "0.001", "1"},
      {"from the first sample", "0", "0.5"},
      {"to the last sample", "0.3", "0"},
      {"the whole song", "0", "0"},
      // At every rate here a hundredth of a second less than 4 s is less than a frame after
      // the 4 s (8 s songs): one frame holds it all.
      {"within one frame", "4", "3.99"},
      // 220.5 samples at 44.1 kHz, and 220.5 at 22.05 kHz: halves round up.
      {"half samples", "0.005", "0.01"},
  };
  const TempDir dir;
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  for (const Song& made : kCutSongs) {
    const DecodedSong whole = makeAndDecode(dir, made);
    const auto songSamples = static_cast<std::int64_t>(whole.samples.size()) / whole.channels;
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(made.name) + ", " + cut.what);
      TrimSeconds seconds = readTrimSeconds(cut.head, cut.tail);
      seconds.toTheSample = true;
      const std::string target = dir / "cut.mp3";
      const HeardCut heard = cutAndDecode(meter, files, whole.path, seconds, target);
      ASSERT_EQ(heard.verdict, CutVerdict::Cut);
      ASSERT_EQ(heard.written, FileError::None);
      const CutPlan& plan = heard.plan;
      ASSERT_TRUE(plan.samples.has_value());
      // Rounded here from the typed decimals, halves up, without doubles.
      const auto nearest = [&](const char* text) {
        const double exact = std::stod(text) * made.rate;
        return static_cast<std::int64_t>(std::floor(exact + 0.5 + 1e-9));
      };
      const std::int64_t first = nearest(cut.head);
      const std::int64_t last = songSamples - nearest(cut.tail) - 1;
      EXPECT_EQ(plan.samples->first, first);
      EXPECT_EQ(plan.samples->last, last);
      EXPECT_EQ(plan.samples->sampleRate, made.rate);
      ASSERT_EQ(heard.channels, whole.channels);
      ASSERT_EQ(static_cast<std::int64_t>(heard.samples.size()),
                (last - first + 1) * whole.channels)
          << "the asked samples, no more and no less";
      const WrongSamples wrong =
          compareSamples(heard.samples, whole.samples, first, whole.channels);
      EXPECT_EQ(wrong.count, 0) << "first wrong sample " << wrong.first;

      // The music CRC covers every byte after the header frame; the tag's own CRC the frame's
      // bytes before it.
      const Bytes written = readBytes(target);
      const std::size_t lameAt = expectMusicCrc(written);
      const MpegFrameHeader header = *parseMpegFrameHeader(written);
      const std::uint16_t tag = lameCrc(std::span(written).first(lameAt + 34));
      EXPECT_EQ(written[lameAt + 34], tag >> 8);
      EXPECT_EQ(written[lameAt + 35], tag & 0xFF);
      const std::optional<GaplessInfo> gapless = readLameGapless(written, header);
      ASSERT_TRUE(gapless.has_value());
      EXPECT_EQ(*gapless, plan.samples->written);
      EXPECT_LE(gapless->delay, 4095);
      EXPECT_LE(gapless->padding, 4095);
      EXPECT_EQ(meter.measure(target).lengthMs,
                std::lround((last - first + 1) * 1000.0 / made.rate))
          << "the meter measures the output as it plays";
    }
  }
}

// Only Layer III names a delay and padding its players honour: a Layer II song is refused,
// with its own reason, rather than cut near the seconds asked.
TEST(CutSound, ToTheSampleRefusesALayerTwoSong) {
  if (std::system("twolame --help >/dev/null 2>&1") != 0 &&
      std::system("command -v twolame >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "twolame is not installed";
  }
  const TempDir dir;
  const std::string pcm = dir / "two.raw";
  const std::string mp2 = dir / "two.mp3";
  writePcm(pcm, {"two", 44100, 2, ""}, 3.0);
  const std::string command =
      "twolame --quiet -r -s 44100 -N 2 '" + pcm + "' '" + mp2 + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  const SongMeasure song = meter.measure(mp2);
  ASSERT_EQ(song.kind, SongKind::Mp3);
  TrimSeconds seconds = readTrimSeconds("1", "1");
  seconds.toTheSample = true;
  const CutPlan plan = planCut(song, seconds, files, mp2);
  EXPECT_EQ(judgeCut(plan, seconds), CutVerdict::NotToTheSample);
  EXPECT_EQ(problemOf(judgeCut(plan, seconds)), CutProblem::NotToTheSample);
  EXPECT_TRUE(plan.pieces.empty());
  seconds.toTheSample = false;
  EXPECT_EQ(judgeCut(planCut(song, seconds, files, mp2), seconds), CutVerdict::Cut)
      << "the byte cut still takes it";
}

// Every protected frame of a written file carries the check word of its header and side
// information.
void expectFrameCrcs(const Bytes& written) {
  std::size_t at = 0;
  std::size_t protectedFrames = 0;
  while (at + 4 <= written.size()) {
    const std::optional<MpegFrameHeader> header =
        parseMpegFrameHeader(std::span(written).subspan(at, 4));
    if (!header || header->length == 0 || at + header->length > written.size()) break;
    const std::span<const std::uint8_t> frame(written.data() + at, header->length);
    if ((frame[1] & 1) == 0) {
      ++protectedFrames;
      EXPECT_EQ(layer3FrameCrc(frame), static_cast<std::uint16_t>(frame[4] << 8 | frame[5]))
          << "frame at byte " << at;
    }
    at += header->length;
  }
  EXPECT_GT(protectedFrames, 0u);
}

// The kinds of song whose granules a change of level edits differently: joint stereo, check
// words to take anew, one channel, one granule a frame, and a song with no header frame at all.
struct LevelSong {
  Song song;
  bool checkWords;
};
constexpr LevelSong kLevelSongs[] = {
    {{"VBR joint stereo", 44100, 2, "-V2"}, false},
    {{"CBR with check words", 44100, 2, "-b 160 -p"}, true},
    {{"mono VBR", 44100, 1, "-V2"}, false},
    {{"MPEG-2 22.05 kHz VBR", 22050, 2, "-V2"}, false},
    {{"MPEG-2.5 with check words", 8000, 1, "-b 16 -p"}, true},
    {{"no Info header and no LAME tag", 44100, 2, "-b 128 -t"}, false},
};

// --gain moves every granule's global gain: four steps less halve every sample, from the first
// to the last, whatever the cut; nothing else of the audio changes, and the header frame's LAME
// tag names the steps and the music's new CRC.
TEST(CutSound, GainScalesEverySampleAndKeepsEveryCheckRight) {
  if (std::system("lame --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const struct {
    const char* what;
    const char* head;
    const char* tail;
    bool toTheSample;
  } cuts[] = {
      {"the whole song", "0", "0", false},
      {"bytes within the song", "2.5", "1.5", false},
      {"to the sample", "3.3", "2", true},
  };
  const TempDir dir;
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  for (const LevelSong& made : kLevelSongs) {
    const std::string source = makeSong(dir, made.song);
    int channels = 0;
    const std::vector<std::int16_t> whole = decode(source, channels);
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(made.song.name) + ", " + cut.what);
      TrimSeconds seconds = readTrimSeconds(cut.head, cut.tail);
      seconds.toTheSample = cut.toTheSample;
      const CutPlan plain = planCut(meter.measure(source), seconds, files, source);
      seconds.gainSteps = -4;
      const CutPlan plan = planCut(meter.measure(source), seconds, files, source);
      ASSERT_EQ(judgeCut(plan, seconds), CutVerdict::Cut);
      ASSERT_TRUE(plan.level.has_value());
      EXPECT_EQ(plan.level->steps, -4);
      EXPECT_EQ(plan.level->clamped, 0u);
      const std::string target = dir / "gain.mp3";
      const std::string plainTarget = dir / "plain.mp3";
      ASSERT_EQ(writeCut(files, source, plan, target), FileError::None);
      ASSERT_EQ(writeCut(files, source, plain, plainTarget), FileError::None);

      int outChannels = 0;
      const std::vector<std::int16_t> out = decode(target, outChannels);
      const std::vector<std::int16_t> plainOut = decode(plainTarget, outChannels);
      ASSERT_EQ(out.size(), plainOut.size()) << "the same samples play, no more and no less";
      const std::int64_t from =
          plan.samples ? plan.samples->first : keptStretch(plan.song, plain).from;
      std::int64_t wrong = 0;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double half = whole[static_cast<std::size_t>(from * channels) + i] / 2.0;
        if (std::abs(out[i] - half) > 1.0) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << "samples not half the song's, within 1 LSB";

      // The cut is the plain one's: a cut to the sample names the same delay and padding. (The
      // whole of a song without a header frame gets one, which names the song's own samples.)
      const Bytes written = readBytes(target);
      if (plan.samples) {
        EXPECT_EQ(plan.samples->written, plain.samples->written);
      }
      const std::size_t lameAt = expectMusicCrc(written);
      EXPECT_EQ(static_cast<std::int8_t>(written[lameAt + 25]), -4) << "its \"MP3 Gain\" field";
      EXPECT_EQ(written[lameAt + 34] << 8 | written[lameAt + 35],
                lameCrc(std::span(written).first(lameAt + 34)));
      if (made.checkWords) expectFrameCrcs(written);
    }
  }
}

// A gain and its opposite give back the audio frames' bytes where nothing reached a limit.
TEST(CutSound, GainAndItsOppositeGiveBackTheFrames) {
  if (std::system("lame --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const TempDir dir;
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  const std::string source = makeSong(dir, {"CBR with check words", 44100, 2, "-b 160 -p"});
  std::string from = source;
  for (const int steps : {7, -7}) {
    TrimSeconds seconds = readTrimSeconds("0", "0");
    seconds.gainSteps = steps;
    const CutPlan plan = planCut(meter.measure(from), seconds, files, from);
    ASSERT_EQ(judgeCut(plan, seconds), CutVerdict::Cut);
    const std::string target = dir / ("gain" + std::to_string(steps) + ".mp3");
    ASSERT_EQ(writeCut(files, from, plan, target), FileError::None);
    from = target;
  }
  const Bytes song = readBytes(source);
  const Bytes back = readBytes(from);
  ASSERT_EQ(back.size(), song.size());
  const std::size_t headerLength = parseMpegFrameHeader(song)->length;
  EXPECT_TRUE(std::equal(song.begin() + static_cast<std::ptrdiff_t>(headerLength), song.end(),
                         back.begin() + static_cast<std::ptrdiff_t>(headerLength)));
  EXPECT_EQ(static_cast<std::int8_t>(back[expectMusicCrc(back) + 25]), 0);
}

// A fade's granules follow its curve: each 576 samples of the output are as much quieter than the
// song's as the curve says over them, within 1.6 dB where it is above -36 dB, and below -30 dB
// where it is lower; between the fades every sample is the song's, within 1 LSB.
TEST(CutSound, FadesFollowTheirCurveGranuleByGranule) {
  if (std::system("lame --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const struct {
    const char* what;
    const char* head;
    const char* tail;
    bool toTheSample;
  } cuts[] = {
      {"bytes within the song", "1", "1", false},
      {"to the sample", "1.3", "0.7", true},
  };
  constexpr double kFadeIn = 2.0;
  constexpr double kFadeOut = 1.5;
  const TempDir dir;
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  for (const LevelSong& made : kLevelSongs) {
    const std::string source = makeSong(dir, made.song);
    int channels = 0;
    const std::vector<std::int16_t> whole = decode(source, channels);
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(made.song.name) + ", " + cut.what);
      TrimSeconds seconds = readTrimSeconds(cut.head, cut.tail);
      seconds.toTheSample = cut.toTheSample;
      const CutPlan plain = planCut(meter.measure(source), seconds, files, source);
      seconds.fadeInSeconds = kFadeIn;
      seconds.fadeOutSeconds = kFadeOut;
      const CutPlan plan = planCut(meter.measure(source), seconds, files, source);
      ASSERT_EQ(judgeCut(plan, seconds), CutVerdict::Cut);
      ASSERT_TRUE(plan.level.has_value());
      EXPECT_EQ(plan.level->clamped, 0u) << "the silent granules do not count as clamped";
      const std::string target = dir / "faded.mp3";
      ASSERT_EQ(writeCut(files, source, plan, target), FileError::None);
      if (plan.samples) {
        EXPECT_EQ(plan.samples->written, plain.samples->written);
      }

      int outChannels = 0;
      const std::vector<std::int16_t> out = decode(target, outChannels);
      const std::int64_t from =
          plan.samples ? plan.samples->first : keptStretch(plan.song, plain).from;
      const auto frames = static_cast<std::int64_t>(out.size()) / channels;
      const double rate = made.song.rate;
      const auto curveAt = [&](double t) {
        return std::clamp(std::min(t / kFadeIn, (frames / rate - t) / kFadeOut), 0.0, 1.0);
      };
      // The output's level over the song's, and the curve's over the same samples of the song.
      const auto levels = [&](std::int64_t begin, std::int64_t end) {
        double song = 0;
        double output = 0;
        double curved = 0;
        for (std::int64_t i = begin * channels; i < end * channels; ++i) {
          const double v = whole[static_cast<std::size_t>(from * channels + i)];
          const double w = out[static_cast<std::size_t>(i)];
          const std::int64_t tick = i / channels;  // the sample's place in time
          const double c = curveAt((static_cast<double>(tick) + 0.5) / rate);
          song += v * v;
          output += w * w;
          curved += c * c * v * v;
        }
        return std::pair{10 * std::log10(output / song), 10 * std::log10(curved / song)};
      };
      int offCurve = 0;
      int changedBetween = 0;
      for (std::int64_t begin = 0; begin + kGranuleSamples <= frames; begin += kGranuleSamples) {
        const std::int64_t end = begin + kGranuleSamples;
        const double middle = (begin + kGranuleSamples / 2.0) / rate;
        const double curve = curveAt(middle);
        const auto [measuredDb, curveDb] = levels(begin, end);
        // A granule next to a fade's edge shares the transform's overlap with the other side.
        const double edge = 3.0 * kGranuleSamples / rate;
        if (middle > kFadeIn + edge && middle < frames / rate - kFadeOut - edge) {
          for (std::int64_t i = begin * channels; i < end * channels; ++i) {
            // The synthesis filter's tail reaches a little further than the overlap.
            if (std::abs(out[static_cast<std::size_t>(i)] -
                         whole[static_cast<std::size_t>(from * channels + i)]) > 1) {
              ++changedBetween;
            }
          }
        } else if (curveDb > -36 && curve < 1 &&
                   std::abs(std::log10(curveAt(static_cast<double>(begin) / rate) /
                                       curveAt(static_cast<double>(end) / rate))) *
                           20 <
                       kGainStepDb) {
          // Where the curve moves by less than a step over the granule; nearer the silent end
          // a granule spans several steps of it and takes the one at its middle.
          if (std::abs(measuredDb - curveDb) > 1.6) {
            ++offCurve;
            ADD_FAILURE() << "at " << middle << " s: " << measuredDb << " dB, the curve " << curveDb
                          << " dB";
          }
        } else if (curveDb <= -36) {
          EXPECT_LT(measuredDb, -30) << "at " << middle << " s";
        }
      }
      EXPECT_EQ(offCurve, 0);
      EXPECT_EQ(changedBetween, 0) << "samples more than 1 LSB off between the fades";
      const Bytes written = readBytes(target);
      expectMusicCrc(written);
      if (made.checkWords) expectFrameCrcs(written);
    }
  }
}

// A quiet song with a few loud clicks: bringing it to -18 LUFS would clip them.
void writeQuietWithClicks(const std::string& path, const Song& song, double seconds) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::int16_t> block;
  const auto samples = static_cast<long>(song.rate * seconds);
  for (long i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / song.rate;
    const bool click = i % song.rate == song.rate / 2;
    const double value = click ? 0.9 : 0.01 * std::sin(2 * std::numbers::pi * 440 * t);
    for (int c = 0; c < song.channels; ++c)
      block.push_back(static_cast<std::int16_t>(32767 * value));
  }
  out.write(reinterpret_cast<const char*>(block.data()),
            static_cast<std::streamsize>(block.size() * sizeof(std::int16_t)));
}

// --normalize brings a song to the loudness asked for within half a step, as libebur128 measures
// the decoded output; a gain that would clip is lowered to the largest that does not, and said,
// unless clipping is allowed.
TEST(CutSound, NormalizeReachesTheLoudnessAndKeepsThePeak) {
  if (std::system("lame --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const TempDir dir;
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  const auto loudnessOf = [&](const std::string& path) {
    return measureLoudness(meter.measure(path), files, path);
  };
  for (const double target : {kReferenceLufs, -23.0}) {
    for (const Song& song :
         {Song{"VBR joint stereo", 44100, 2, "-V2"}, Song{"MPEG-2 mono", 22050, 1, "-b 48"}}) {
      SCOPED_TRACE(std::string(song.name) + " to " + std::to_string(target));
      const std::string source = makeSong(dir, song);
      // The loudness is the whole song's: a cut of this song, whose level changes every half
      // second, may be louder or quieter.
      TrimSeconds seconds = readTrimSeconds("0", "0");
      seconds.normalizeLufs = target;
      const CutPlan plan = planCut(meter.measure(source), seconds, files, source);
      ASSERT_EQ(judgeCut(plan, seconds), CutVerdict::Cut);
      ASSERT_TRUE(plan.loudness && plan.loudness->songLufs);
      EXPECT_FALSE(plan.loudness->unclippedSteps);
      const std::string output = dir / "normalized.mp3";
      ASSERT_EQ(writeCut(files, source, plan, output), FileError::None);
      const std::optional<SongLoudness> measured = loudnessOf(output);
      ASSERT_TRUE(measured && measured->integratedLufs());
      EXPECT_NEAR(*measured->integratedLufs(), target, kGainStepDb / 2);
    }
  }

  const std::string clicks =
      makeSong(dir, {"quiet with clicks", 44100, 2, "-b 192"}, writeQuietWithClicks);
  for (const bool allowClipping : {false, true}) {
    SCOPED_TRACE(allowClipping ? "clipping allowed" : "clipping not allowed");
    TrimSeconds seconds = readTrimSeconds("0", "0");
    seconds.normalizeLufs = kReferenceLufs;
    seconds.allowClipping = allowClipping;
    const CutPlan plan = planCut(meter.measure(clicks), seconds, files, clicks);
    ASSERT_EQ(judgeCut(plan, seconds), CutVerdict::Cut);
    ASSERT_TRUE(plan.loudness && plan.level);
    EXPECT_EQ(plan.loudness->unclippedSteps.has_value(), !allowClipping);
    const std::string output = dir / "clicks.mp3";
    ASSERT_EQ(writeCut(files, clicks, plan, output), FileError::None);
    const double peak = loudnessOf(output)->samplePeak();
    if (allowClipping) {
      EXPECT_GT(peak, 1.0);
    } else {
      EXPECT_LE(peak, 1.0);
      EXPECT_GT(peak * std::pow(2.0, 0.25), 1.0) << "one step more would clip";
    }
  }
}

// The chord at a quarter of its level: 12 dB quieter.
void writeQuieterPcm(const std::string& path, const Song& song, double seconds) {
  writePcm(path, song, seconds);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(song.rate * seconds) * song.channels);
  file.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
  for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(sample / 4);
  file.seekp(0);
  file.write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
}

// --album gives a folder's songs one gain: together they play at the loudness asked for, and the
// quieter song stays as much quieter as it was.
TEST(CutSound, AnAlbumGetsOneGainAndKeepsItsSongsApart) {
  if (std::system("lame --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const TempDir dir;
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  const std::vector<std::string> songs = {
      makeSong(dir, {"loud", 44100, 2, "-V2"}),
      makeSong(dir, {"quiet", 44100, 2, "-V2"}, writeQuieterPcm)};
  const auto loudnessOf = [&](const std::string& path) {
    return *measureLoudness(meter.measure(path), files, path);
  };
  BatchJob job;
  job.folder = dir.path() + "/";
  job.seconds = readTrimSeconds("0", "0");
  job.seconds.normalizeLufs = -20.0;
  const AlbumLoudness album = measureAlbum(meter, files, job.folder);
  EXPECT_EQ(album.songs, 2u);
  ASSERT_TRUE(album.lufs);
  const LoudnessSteps steps = useAlbumGain(job, album);
  EXPECT_EQ(job.seconds.gainSteps, steps.steps);
  EXPECT_FALSE(job.seconds.normalizeLufs) << "no song is brought to it on its own";

  std::vector<SongLoudness> before;
  std::vector<SongLoudness> after;
  for (const std::string& song : songs) {
    const CutPlan plan = planCut(meter.measure(song), job.seconds, files, song);
    ASSERT_EQ(judgeCut(plan, job.seconds), CutVerdict::Cut);
    const std::string output = song + ".album.mp3";
    ASSERT_EQ(writeCut(files, song, plan, output), FileError::None);
    before.push_back(loudnessOf(song));
    after.push_back(loudnessOf(output));
  }
  EXPECT_NEAR(*albumLoudness(after), -20.0, kGainStepDb / 2);
  const auto apart = [](const std::vector<SongLoudness>& two) {
    return *two[0].integratedLufs() - *two[1].integratedLufs();
  };
  EXPECT_NEAR(apart(after), apart(before), 0.05);
  EXPECT_GT(apart(before), 10.0);
}

// Split into parts, a song plays the same: each part decoded on its own, gapless, and the decodes
// joined in order give the song's samples, each once, none lost or doubled at a joint.
TEST(CutSound, PartsOfASplitJoinIntoTheSong) {
  if (std::system("lame --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const Song songs[] = {
      {"VBR joint stereo", 44100, 2, "-V2"},
      {"CBR", 44100, 2, "-b 192"},
      {"MPEG-2 22.05 kHz VBR", 22050, 2, "-V2"},
      {"no Info header and no LAME tag", 44100, 2, "-b 128 -t"},
  };
  const double points[] = {7.5, 13.333, 21};
  const TempDir dir;
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  for (const Song& made : songs) {
    SCOPED_TRACE(made.name);
    const std::string source = makeSong(dir, made, writePcm, 30.0);
    int channels = 0;
    const std::vector<std::int16_t> whole = decode(source, channels);
    const std::string folder = dir / "parts/";
    SongSplit split = planSplit(meter.measure(source), points, readTrimSeconds("0", "0"), folder,
                                made.name, {}, {}, files, source);
    ASSERT_TRUE(split.ok());
    ASSERT_EQ(split.parts.size(), 4u);
    EXPECT_FALSE(split.pointNearAnEnd || split.pointsWithinAFrame);
    ASSERT_TRUE(writeSplit(files, source, folder, split, false));
    std::vector<std::int16_t> joined;
    for (const SplitPart& part : split.parts) {
      int partChannels = 0;
      const std::vector<std::int16_t> samples = decode(part.target, partChannels);
      EXPECT_EQ(static_cast<std::int64_t>(samples.size()), (part.end - part.first) * channels)
          << part.target;
      joined.insert(joined.end(), samples.begin(), samples.end());
    }
    ASSERT_EQ(joined.size(), whole.size());
    const WrongSamples wrong = compareSamples(joined, whole, 0, channels);
    EXPECT_EQ(wrong.count, 0) << "the first wrong sample at " << wrong.first;
    EXPECT_EQ(split.parts[1].target, folder + made.name + " 02.mp3");
  }
}

}  // namespace
}  // namespace velkaro
