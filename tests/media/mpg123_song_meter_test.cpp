#include "platform/media/mpg123_song_meter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mpg123.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/frame_header_walk.h"
#include "tests/media/media_test_support.h"
#include "mp3/audio_region.h"

namespace velkaro {
namespace {

using namespace test;
namespace fs = std::filesystem;

// ---- Songs made at test time -------------------------------------------------------------

struct Tone {
  int rate;
  int channels;
  double seconds;
};

// A 440 Hz tone with a little noise, so that a VBR encoder varies its frame sizes.
void writePcm(const std::string& path, const Tone& tone) {
  std::ofstream out(path, std::ios::binary);
  std::uint32_t seed = 12345;
  const auto count = static_cast<long>(tone.rate * tone.seconds);
  for (long i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double wave =
        6000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / tone.rate);
    const auto sample = static_cast<std::int16_t>(wave + static_cast<int>(seed >> 22) - 512);
    for (int c = 0; c < tone.channels; ++c) {
      out.put(static_cast<char>(sample & 0xFF));
      out.put(static_cast<char>((sample >> 8) & 0xFF));
    }
  }
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

// Encodes a tone with lame (Layer III); `flags` choose bitrate, header and the rest.
std::string lame(const TempDir& dir, const std::string& name, const Tone& tone,
                 const std::string& flags) {
  const std::string pcm = dir.file(name + ".raw");
  writePcm(pcm, tone);
  const std::string out = dir.file(name);
  char rate[16];
  std::snprintf(rate, sizeof rate, "%g", tone.rate / 1000.0);
  run("lame --quiet -r --bitwidth 16 --signed --little-endian -s " + std::string(rate) +
      " --resample " + rate + (tone.channels == 1 ? " -m m " : " -m j ") + flags + " " +
      quoted(pcm) + " " + quoted(out));
  fs::remove(pcm);
  return out;
}

// Encodes a tone with twolame (Layer II).
std::string twolame(const TempDir& dir, const std::string& name, const Tone& tone,
                    const std::string& flags) {
  const std::string pcm = dir.file(name + ".raw");
  writePcm(pcm, tone);
  const std::string out = dir.file(name);
  run("twolame --quiet -r -s " + std::to_string(tone.rate) + " -N " +
      std::to_string(tone.channels) + (tone.channels == 1 ? " -m m " : " -m s ") + flags + " " +
      quoted(pcm) + " " + quoted(out));
  fs::remove(pcm);
  return out;
}

std::string saved(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir.file(name);
  writeBytes(path, bytes);
  return path;
}

// ---- The independent measure: libmpg123 decoding every frame -----------------------------

struct Decoded {
  std::int64_t samples = 0;
  long rate = 0;
  int samplesPerFrame = 0;
  double ms() const { return samples * 1000.0 / rate; }
  double frameMs() const { return samplesPerFrame * 1000.0 / rate; }
};

// `gapless` drops the encoder's delay and padding that a LAME tag names, as players do.
Decoded decodeWhole(const std::string& path, bool gapless = true) {
  static const int init = mpg123_init();
  (void)init;
  Decoded result;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) throw std::runtime_error("mpg123_new");
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (!gapless) mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  if (mpg123_open(h, path.c_str()) != MPG123_OK) {
    mpg123_delete(h);
    throw std::runtime_error("cannot decode " + path);
  }
  int channels = 0;
  int encoding = 0;
  mpg123_getformat(h, &result.rate, &channels, &encoding);
  mpg123_frameinfo info{};
  mpg123_info(h, &info);
  result.samplesPerFrame = info.layer == 1                                   ? 384
                           : (info.layer == 3 && info.version != MPG123_1_0) ? 576
                                                                             : 1152;
  const auto bytesPerSample = static_cast<std::size_t>(mpg123_encsize(encoding) * channels);
  std::size_t bytes = 0;
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    std::size_t size = 0;
    const int rc = mpg123_decode_frame(h, &frame, &audio, &size);
    if (rc == MPG123_DONE || rc == MPG123_ERR) break;
    bytes += size;
  }
  mpg123_delete(h);
  result.samples = static_cast<std::int64_t>(bytes / bytesPerSample);
  return result;
}

// ---- Editing an Info/Xing header ---------------------------------------------------------

std::size_t infoTagAt(const Bytes& song) {
  for (std::size_t at = 4; at + 4 < std::min<std::size_t>(song.size(), 64); ++at) {
    if (std::memcmp(&song[at], "Info", 4) == 0 || std::memcmp(&song[at], "Xing", 4) == 0) {
      return at;
    }
  }
  throw std::runtime_error("no Info/Xing header");
}

void putBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

Bytes withFrameCount(Bytes song, std::uint32_t frames) {
  putBigEndian(song, infoTagAt(song) + 8, frames);
  return song;
}

std::uint32_t frameCount(const Bytes& song) {
  const std::size_t at = infoTagAt(song) + 8;
  return (std::uint32_t{song[at]} << 24) | (std::uint32_t{song[at + 1]} << 16) |
         (std::uint32_t{song[at + 2]} << 8) | song[at + 3];
}

// The header as an encoder writes it without the optional byte count: the fields after it move
// up and the frame keeps its size.
Bytes withoutByteCount(Bytes song) {
  const std::size_t at = infoTagAt(song);
  const std::size_t frameLength = parseMpegFrameHeader(song.data())->length;
  song[at + 7] &= static_cast<std::uint8_t>(~2u);
  const auto field = song.begin() + static_cast<std::ptrdiff_t>(at + 12);
  song.erase(field, field + 4);
  song.insert(song.begin() + static_cast<std::ptrdiff_t>(frameLength) - 4, 4, 0);
  return song;
}

Bytes firstPart(const Bytes& song, std::size_t size) {
  return Bytes(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(size));
}

// ---- Tests ---------------------------------------------------------------------------------

TEST(Mpg123SongMeter, TellsWhatCannotBeReadFromWhatIsNoMp3) {
  TempDir dir;
  std::mt19937 random(7);
  Bytes noise(20000);
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random());
  const std::string text = "Velkaro trims MP3 files.\n这不是一首歌。\n";
  fs::create_directory(dir.file("folder.mp3"));
  ASSERT_EQ(::mkfifo(dir.file("pipe.mp3").c_str(), 0600), 0);
  // An ID3v2 tag claiming 16 KB in front of a whole song of 13 KB.
  Bytes tagTooLong =
      Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0x7F, 0x7F} + readBytes(fixture("cbr_info.mp3"));

  struct Case {
    const char* name;
    std::string path;
    SongKind kind;
  };
  std::vector<Case> cases = {
      {"missing", dir.file("missing.mp3"), SongKind::CannotRead},
      {"folder", dir.file("folder.mp3"), SongKind::CannotRead},
      {"fifo", dir.file("pipe.mp3"), SongKind::CannotRead},
      {"device", "/dev/null", SongKind::CannotRead},
      {"empty", saved(dir, "empty.mp3", {}), SongKind::NotMp3},
      {"text", saved(dir, "text.mp3", Bytes(text.begin(), text.end())), SongKind::NotMp3},
      {"noise", saved(dir, "noise.mp3", noise), SongKind::NotMp3},
      {"zeros", saved(dir, "zeros.mp3", Bytes(20000, 0)), SongKind::NotMp3},
      {"wave", fixture("not_mp3_wave.mp3"), SongKind::NotMp3},
      {"png", fixture("not_mp3_image.mp3"), SongKind::NotMp3},
      {"tag only", saved(dir, "tag.mp3", Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10} + Bytes(10, 0)),
       SongKind::NotMp3},
      {"tag longer than the file", saved(dir, "long_tag.mp3", tagTooLong), SongKind::NotMp3},
      {"song", fixture("cbr_info.mp3"), SongKind::Mp3},
  };
  // Root reads every file whatever its mode.
  if (::geteuid() != 0) {
    const std::string locked = saved(dir, "locked.mp3", readBytes(fixture("cbr_info.mp3")));
    ::chmod(locked.c_str(), 0);
    cases.push_back({"unreadable", locked, SongKind::CannotRead});
  }
  Mpg123SongMeter meter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SongMeasure song = meter.measure(c.path);
    EXPECT_EQ(song.kind, c.kind);
    if (c.kind != SongKind::Mp3) {
      EXPECT_EQ(song.lengthMs, 0);
    }
    if (c.kind == SongKind::NotMp3) {
      EXPECT_EQ(song.fileSize, static_cast<std::int64_t>(fs::file_size(c.path)));
    }
  }
}

// The fixtures hold known sample counts; the Info header drops the encoder's delay and padding.
TEST(Mpg123SongMeter, MeasuresTheFixtures) {
  struct Case {
    const char* file;
    std::int32_t expectedMs;
    std::int32_t frameMs;
  };
  const Case cases[] = {
      {"cbr_info.mp3", 2500, 36},
      {"vbr_xing.mp3", 1800, 26},
      {"id3v2_tagged.mp3", 1000, 24},
      // 86 frames of 1152 samples at 44.1 kHz: without a header nothing says what to drop.
      {"cbr_no_info.mp3", 2247, 26},
      // 71 frames of 576 samples at 22.05 kHz; a guess from the size and the first frame's
      // bitrate would be off by more than a second.
      {"vbr_no_xing.mp3", 1855, 26},
  };
  Mpg123SongMeter meter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const SongMeasure song = meter.measure(fixture(c.file));
    EXPECT_EQ(song.kind, SongKind::Mp3);
    EXPECT_NEAR(song.lengthMs, c.expectedMs, c.frameMs);
    EXPECT_EQ(song.fileSize, static_cast<std::int64_t>(fs::file_size(fixture(c.file))));
  }
}

// What this program writes itself: raw byte ranges of a song, cut anywhere. The tail cuts
// leave the Info header behind, still claiming the full 2.5 s.
TEST(Mpg123SongMeter, MeasuresSongsCutAtAnyByte) {
  // cbr_info.mp3: 2.5 s at 32 kHz, 40 kbit/s CBR, so 5 bytes per millisecond, 36 ms frames.
  const Bytes song = readBytes(fixture("cbr_info.mp3"));
  ASSERT_FALSE(song.empty());
  const struct {
    const char* name;
    std::size_t dropHead;
    std::size_t dropTail;
    bool headerHolds;  // a head cut takes the header away
  } cases[] = {
      {"head cut", 3001, 0, false},
      {"tail cut", 0, 4003, false},
      {"tail cut by a few bytes", 0, 3, true},
      {"both", 1234, 2345, false},
  };
  TempDir dir;
  Mpg123SongMeter meter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = saved(dir, "cut.mp3",
                                   Bytes(song.begin() + static_cast<std::ptrdiff_t>(c.dropHead),
                                         song.end() - static_cast<std::ptrdiff_t>(c.dropTail)));
    const SongMeasure measured = meter.measure(path);
    ASSERT_EQ(measured.kind, SongKind::Mp3);
    // A partial frame at each end does not play.
    const auto keptMs = static_cast<std::int32_t>((song.size() - c.dropHead - c.dropTail) / 5);
    EXPECT_NEAR(measured.lengthMs, std::min(keptMs, 2500), 2 * 36);
    EXPECT_NEAR(measured.lengthMs, decodeWhole(path, c.headerHolds).ms(), 36);
  }
}

// Every kind of MPEG audio file, well made or with a header that lies, against a decode of
// every frame. A header that does not hold is believed in nothing, the encoder's delay and
// padding it names included; the decode it is held against leaves them in too.
TEST(Mpg123SongMeter, PlayingTimeAgreesWithAFullDecode) {
  TempDir dir;
  const Tone stereo44{44100, 2, 10.0};
  const Bytes cbr = readBytes(lame(dir, "cbr.mp3", stereo44, "-b 128"));
  const Bytes vbr = readBytes(lame(dir, "vbr.mp3", stereo44, "-V 4"));
  const Bytes fuzz = firstPart(withFrameCount(cbr, 256), 1880);
  struct Case {
    const char* name;
    std::string path;
    bool headerHolds = true;
  };
  const Case cases[] = {
      {"CBR with Info", dir.file("cbr.mp3")},
      {"CBR without Info", lame(dir, "cbr_t.mp3", stereo44, "-b 128 -t")},
      {"VBR with Xing", dir.file("vbr.mp3")},
      {"VBR without Xing", lame(dir, "vbr_t.mp3", stereo44, "-V 4 -t")},
      {"ABR", lame(dir, "abr.mp3", stereo44, "--abr 96")},
      {"MPEG-2 16 kHz", lame(dir, "mpeg2.mp3", {16000, 2, 6.0}, "-b 32")},
      {"MPEG-2 16 kHz VBR without Xing", lame(dir, "mpeg2_t.mp3", {16000, 2, 6.0}, "-V 6 -t")},
      {"MPEG-2.5 8 kHz", lame(dir, "mpeg25.mp3", {8000, 1, 6.0}, "-b 24")},
      {"MPEG-2.5 8 kHz without Info", lame(dir, "mpeg25_t.mp3", {8000, 1, 6.0}, "-b 16 -t")},
      {"mono", lame(dir, "mono.mp3", {44100, 1, 4.0}, "-b 64")},
      {"CRC", lame(dir, "crc.mp3", stereo44, "-b 128 -p")},
      {"CRC without Info", lame(dir, "crc_t.mp3", {32000, 1, 3.0}, "-b 48 -p -t")},
      {"very short", lame(dir, "short.mp3", {44100, 2, 0.05}, "-b 128")},
      {"very short without Info", lame(dir, "short_t.mp3", {44100, 2, 0.05}, "-b 128 -t")},
      {"Layer II", twolame(dir, "layer2.mp2", {44100, 2, 5.0}, "-b 192")},
      {"Layer II MPEG-2 mono", twolame(dir, "layer2_16k.mp2", {16000, 1, 5.0}, "-b 32")},
      {"Layer II CRC", twolame(dir, "layer2_crc.mp2", {48000, 2, 3.0}, "-b 128 -p")},
      // Headers that claim what the audio is not.
      {"frame count 0xFFFFFFFF", saved(dir, "ffff.mp3", withFrameCount(cbr, 0xFFFFFFFF)), false},
      {"frame count x10, no byte count",
       saved(dir, "x10.mp3", withoutByteCount(withFrameCount(cbr, frameCount(cbr) * 10))), false},
      {"frame count x10, byte count kept",
       saved(dir, "x10_bytes.mp3", withFrameCount(vbr, frameCount(vbr) * 10)), false},
      {"VBR cut in half, header without byte count",
       saved(dir, "vbr_half.mp3", firstPart(withoutByteCount(vbr), vbr.size() / 2)), false},
      {"CBR cut in half, header without byte count",
       saved(dir, "cbr_half.mp3", firstPart(withoutByteCount(cbr), cbr.size() / 2)), false},
      {"CBR cut in half", saved(dir, "cbr_half_bytes.mp3", firstPart(cbr, cbr.size() / 2)), false},
      {"two CBR songs joined", saved(dir, "cat_cbr.mp3", cbr + cbr), false},
      {"two VBR songs joined", saved(dir, "cat_vbr.mp3", vbr + vbr), false},
      {"VBR and CBR joined", saved(dir, "cat_mixed.mp3", vbr + cbr), false},
      {"1880 bytes claiming 256 frames", saved(dir, "fuzz.mp3", fuzz), false},
  };
  Mpg123SongMeter meter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SongMeasure song = meter.measure(c.path);
    const Decoded decoded = decodeWhole(c.path, c.headerHolds);
    std::printf("  %-44s measured %7d ms, full decode %9.1f ms\n", c.name, song.lengthMs,
                decoded.ms());
    EXPECT_EQ(song.kind, SongKind::Mp3);
    EXPECT_GT(decoded.samples, 0);
    EXPECT_NEAR(song.lengthMs, decoded.ms(), decoded.frameMs() + 1);
  }
}

// One hour of MPEG-2.5 at 8 kbit/s: 50,000 frames of 72 bytes and 72 ms, repeated from a short
// song encoded without a bit reservoir so that any frame may follow any other.
TEST(Mpg123SongMeter, MeasuresAnHour) {
  TempDir dir;
  const Bytes unit = readBytes(lame(dir, "unit.mp3", {8000, 1, 3.0}, "-b 8 --nores -t"));
  constexpr std::size_t kFrame = 72;
  constexpr std::size_t kFrames = 50000;
  ASSERT_EQ(parseMpegFrameHeader(unit.data())->length, kFrame);
  const std::size_t unitFrames = unit.size() / kFrame;
  Bytes hour;
  hour.reserve(kFrames * kFrame + kFrame);
  for (std::size_t i = 0; i < kFrames; ++i) {
    const auto at = unit.begin() + static_cast<std::ptrdiff_t>((i % unitFrames) * kFrame);
    hour.insert(hour.end(), at, at + kFrame);
  }
  // The smallest Info header an encoder writes: frame count and byte count, in a silent frame.
  Bytes info = firstPart(unit, 4) + Bytes(kFrame - 4, 0);
  std::memcpy(&info[13], "Info", 4);
  putBigEndian(info, 17, 3);
  putBigEndian(info, 21, kFrames);
  putBigEndian(info, 25, static_cast<std::uint32_t>((kFrames + 1) * kFrame));

  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"without Info", saved(dir, "hour_t.mp3", hour)},
      {"with Info", saved(dir, "hour.mp3", info + hour)},
  };
  Mpg123SongMeter meter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SongMeasure song = meter.measure(c.path);
    const Decoded decoded = decodeWhole(c.path);
    std::printf("  one hour %-14s measured %7d ms, full decode %9.1f ms\n", c.name, song.lengthMs,
                decoded.ms());
    EXPECT_NEAR(song.lengthMs, 3'600'000, 72);
    EXPECT_NEAR(song.lengthMs, decoded.ms(), decoded.frameMs() + 1);
  }
}

Bytes id3v2WithPicture(std::size_t pictureBytes) {
  std::mt19937 random(11);
  Bytes body = Bytes{0} + Bytes{'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0} + Bytes{3, 0};
  for (std::size_t i = 0; i < pictureBytes; ++i)
    body.push_back(static_cast<std::uint8_t>(random()));
  const auto frameSize = static_cast<std::uint32_t>(body.size());
  Bytes frame = {'A', 'P', 'I', 'C'};
  frame.resize(8);
  putBigEndian(frame, 4, frameSize);
  frame = frame + Bytes{0, 0} + body;
  const auto tagSize = static_cast<std::uint32_t>(frame.size());
  Bytes header = {'I', 'D', '3', 3, 0, 0};
  for (int shift : {21, 14, 7, 0})
    header.push_back(static_cast<std::uint8_t>((tagSize >> shift) & 0x7F));
  return header + frame;
}

Bytes asciiBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes littleEndian(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// An APEv2 tag with a header and one item of random bytes, which may look like frame syncs.
Bytes apeTag(std::size_t valueBytes) {
  std::mt19937 random(13);
  Bytes value(valueBytes);
  for (std::uint8_t& b : value) b = static_cast<std::uint8_t>(random() | 0xE0);
  const Bytes item = littleEndian(static_cast<std::uint32_t>(valueBytes)) + littleEndian(2) +
                     asciiBytes("Cover Art (Front)") + Bytes{0} + value;
  const auto size = static_cast<std::uint32_t>(item.size() + 32);
  auto block = [&](std::uint32_t flags) {
    return asciiBytes("APETAGEX") + littleEndian(2000) + littleEndian(size) + littleEndian(1) +
           littleEndian(flags) + Bytes(8, 0);
  };
  return block(0xA0000000) + item + block(0x80000000);
}

Bytes lyrics3v2Tag() {
  const Bytes tag = asciiBytes("LYRICSBEGIN") + asciiBytes("LYR00012la la la\r\nla");
  char digits[7];
  std::snprintf(digits, sizeof digits, "%06zu", tag.size());
  return tag + asciiBytes(digits) + asciiBytes("LYRICS200");
}

Bytes id3v1Tag() { return asciiBytes("TAG") + Bytes(125, 0xFF); }

// The tags are not audio: the playing time is that of the song without them, and the region
// says where they are.
TEST(Mpg123SongMeter, TagsDoNotChangeThePlayingTime) {
  TempDir dir;
  const Tone tone{44100, 2, 4.0};
  const std::string songs[] = {
      lame(dir, "info.mp3", tone, "-b 128"),
      lame(dir, "no_xing.mp3", tone, "-V 5 -t"),
  };
  const Bytes picture = id3v2WithPicture(600 * 1024);
  const struct {
    const char* name;
    Bytes head;
    Bytes tail;
  } tags[] = {
      {"600 KB picture in ID3v2", picture, {}},
      {"two ID3v2 tags", id3v2WithPicture(3000) + picture, {}},
      {"ID3v1", {}, id3v1Tag()},
      {"APE and ID3v1", {}, apeTag(40000) + id3v1Tag()},
      {"Lyrics3 and ID3v1", {}, lyrics3v2Tag() + id3v1Tag()},
      {"every kind", picture, apeTag(5000) + lyrics3v2Tag() + id3v1Tag()},
  };
  Mpg123SongMeter meter;
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    const Bytes audio = readBytes(path);
    const SongMeasure bare = meter.measure(path);
    ASSERT_EQ(bare.kind, SongKind::Mp3);
    EXPECT_EQ(bare.audioBegin, 0);
    EXPECT_EQ(bare.audioEnd, static_cast<std::int64_t>(audio.size()));
    for (const auto& t : tags) {
      SCOPED_TRACE(t.name);
      const std::string tagged = saved(dir, "tagged.mp3", t.head + audio + t.tail);
      const SongMeasure song = meter.measure(tagged);
      EXPECT_EQ(song.kind, SongKind::Mp3);
      EXPECT_EQ(song.lengthMs, bare.lengthMs);
      EXPECT_EQ(song.audioBegin, static_cast<std::int64_t>(t.head.size()));
      EXPECT_EQ(song.audioEnd, static_cast<std::int64_t>(t.head.size() + audio.size()));
      EXPECT_EQ(song.fileSize,
                static_cast<std::int64_t>(t.head.size() + audio.size() + t.tail.size()));
    }
  }
}

// ---- The header walk against libmpg123 ---------------------------------------------------

// A frame with the given header bytes after the sync byte and a body of noise: a frame scan
// reads headers and skips bodies, so the noise plays no part in the count.
Bytes frame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::mt19937& random) {
  const Bytes header = {0xFF, b1, b2, b3};
  Bytes bytes = header;
  bytes.resize(parseMpegFrameHeader(header.data())->length);
  for (std::size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(random());
  return bytes;
}

// `count` frames of one stream whose bitrate and padding change from frame to frame.
// b1: sync, version, layer and protection bit; rateBits: the sample rate index; b3: channels.
Bytes varyingFrames(std::uint8_t b1, int rateBits, std::uint8_t b3, int count,
                    std::mt19937& random) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    const auto bitrate = static_cast<std::uint8_t>(1 + random() % 14);
    const auto padding = static_cast<std::uint8_t>(random() % 2);
    bytes = bytes +
            frame(b1, static_cast<std::uint8_t>((bitrate << 4) | (rateBits << 2) | (padding << 1)),
                  b3, random);
  }
  return bytes;
}

// A stream whose first frame is what an encoder writes as its Info/Xing header frame: side
// information all zeros, then the tag and its flags. The first frame has a fixed bitrate, large
// enough to hold the tag.
Bytes withTagFrame(std::uint8_t b1, int rateBits, std::uint8_t b3, const char* tag,
                   std::uint32_t flags, std::size_t tagAt, std::mt19937& random) {
  Bytes frames = frame(b1, static_cast<std::uint8_t>(0x90 | (rateBits << 2)), b3, random) +
                 varyingFrames(b1, rateBits, b3, 60, random);
  std::fill(frames.begin() + 4, frames.begin() + 4 + static_cast<std::ptrdiff_t>(tagAt), 0);
  std::memcpy(&frames[4 + tagAt], tag, 4);
  putBigEndian(frames, 4 + tagAt + 4, flags);
  return frames;
}

// Whether the header walk counts the file itself rather than leaving it to libmpg123.
bool walked(const std::string& path) {
  const Bytes bytes = readBytes(path);
  const ReadAt read = [&](std::int64_t offset, std::uint8_t* out, std::size_t length) {
    const auto from = static_cast<std::size_t>(offset);
    const std::size_t n = from < bytes.size() ? std::min(length, bytes.size() - from) : 0;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, out);
    return n;
  };
  const AudioRegion region = findAudioRegion(static_cast<std::int64_t>(bytes.size()), read);
  const std::optional<std::int64_t> first = findFirstMpegFrame(region, read);
  if (!first) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  const auto headSize = static_cast<std::size_t>(std::min<std::int64_t>(2885, region.end - *first));
  const bool counted =
      walkFrameHeaders(fd, *first, region.end, bytes.data() + *first, headSize).has_value();
  ::close(fd);
  return counted;
}

struct WalkCase {
  std::string name;
  std::string path;
  bool walks;  // counted by the walk; otherwise libmpg123 counts it
};

// The same measure whichever counts the frames, to the millisecond, for every file; and the
// walk counts the clean streams itself and leaves everything else alone.
void expectTheWalkAgrees(const std::vector<WalkCase>& cases) {
  Mpg123SongMeter fast;
  Mpg123SongMeter slow(Mpg123SongMeter::Counting::Libmpg123Only);
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SongMeasure a = fast.measure(c.path);
    const SongMeasure b = slow.measure(c.path);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.lengthMs, b.lengthMs);
    EXPECT_EQ(a.fileSize, b.fileSize);
    EXPECT_EQ(a.audioBegin, b.audioBegin);
    EXPECT_EQ(a.audioEnd, b.audioEnd);
    EXPECT_EQ(walked(c.path), c.walks);
  }
}

TEST(FrameHeaderWalk, CountsEncodedSongsAsLibmpg123Does) {
  TempDir dir;
  const Tone stereo{44100, 2, 4.0};
  const Bytes cbr = readBytes(lame(dir, "cbr.mp3", stereo, "-b 128"));
  const Bytes cbrBare = readBytes(lame(dir, "cbr_t.mp3", stereo, "-b 128 -t"));
  const Bytes vbr = readBytes(lame(dir, "vbr.mp3", stereo, "-V 4"));
  const Bytes vbrBare = readBytes(lame(dir, "vbr_t.mp3", stereo, "-V 4 -t"));
  const Bytes layer2 = readBytes(twolame(dir, "layer2.mp2", {48000, 2, 3.0}, "-b 192"));
  const Bytes tags = id3v2WithPicture(5000);
  const Bytes trailing = apeTag(3000) + lyrics3v2Tag() + id3v1Tag();
  std::vector<WalkCase> cases = {
      {"fixture cbr_no_info", fixture("cbr_no_info.mp3"), true},
      {"fixture vbr_no_xing", fixture("vbr_no_xing.mp3"), true},
      {"CBR without Info", dir.file("cbr_t.mp3"), true},
      {"VBR without Xing", dir.file("vbr_t.mp3"), true},
      {"MPEG-2 22.05 kHz VBR", lame(dir, "mpeg2.mp3", {22050, 2, 3.0}, "-V 5 -t"), true},
      {"MPEG-2.5 11.025 kHz mono", lame(dir, "mpeg25.mp3", {11025, 1, 3.0}, "-b 16 -t"), true},
      {"MPEG-1 48 kHz mono", lame(dir, "mono48.mp3", {48000, 1, 3.0}, "-b 56 -t"), true},
      {"CRC", lame(dir, "crc.mp3", {32000, 2, 3.0}, "-b 64 -p -t"), true},
      {"Layer II", dir.file("layer2.mp2"), true},
      {"Layer II MPEG-2 mono CRC", twolame(dir, "l2.mp2", {24000, 1, 3.0}, "-b 48 -p"), true},
      {"tagged all round", saved(dir, "tagged.mp3", tags + vbrBare + trailing), true},
      // A header that does not hold: the walk counts every frame but the header frame, as
      // libmpg123 does.
      {"Info header, song cut short", saved(dir, "cut_info.mp3", firstPart(cbr, cbr.size() / 2)),
       true},
      {"Xing header claiming ten times the frames",
       saved(dir, "x10.mp3", withFrameCount(vbr, frameCount(vbr) * 10)), true},
      // Each song's own header frame ends up inside the stream, where it is one more frame.
      {"two songs joined", saved(dir, "joined.mp3", cbr + vbr), true},
      {"a song joined to a bare one", saved(dir, "joined_bare.mp3", cbrBare + vbr), true},
      // Different formats, or junk, stop the walk.
      {"44.1 kHz and 48 kHz joined",
       saved(dir, "rates.mp3", cbrBare + readBytes(lame(dir, "48.mp3", {48000, 2, 2.0}, "-t"))),
       false},
      {"Layer III and Layer II joined", saved(dir, "layers.mp3", cbrBare + layer2), false},
      {"junk between two songs",
       saved(dir, "junk_between.mp3", cbrBare + Bytes(700, 0x55) + vbrBare), false},
      {"zeros after the last frame", saved(dir, "zeros.mp3", cbrBare + Bytes(600, 0)), false},
  };
  // What this program writes: byte ranges of a song, cut anywhere, with or without its header.
  const struct {
    const char* name;
    const Bytes& song;
  } songs[] = {{"Xing", vbr}, {"VBR", vbrBare}, {"Info", cbr}, {"CBR", cbrBare}};
  for (const auto& song : songs) {
    for (const std::size_t head : {0, 1, 3, 417, 418, 1000}) {
      for (const std::size_t tail : {0, 1, 2, 3, 4, 5, 100, 417, 418, 419}) {
        const std::string name =
            std::string(song.name) + " cut " + std::to_string(head) + "+" + std::to_string(tail);
        cases.push_back({name,
                         saved(dir, "cut_" + std::to_string(cases.size()) + ".mp3",
                               Bytes(song.song.begin() + static_cast<std::ptrdiff_t>(head),
                                     song.song.end() - static_cast<std::ptrdiff_t>(tail))),
                         true});
      }
    }
  }
  // Where the header holds, the meter goes by the header; the walk could count it all the same.
  cases.push_back({"Xing header that holds", dir.file("vbr.mp3"), true});
  expectTheWalkAgrees(cases);
}

TEST(FrameHeaderWalk, CountsMadeStreamsAsLibmpg123Does) {
  TempDir dir;
  std::mt19937 random(17);
  // Second header byte: 0xE0 | version << 3 | layer bits << 1 | (1 = no check word).
  constexpr std::uint8_t kMpeg1Layer1 = 0xFF, kMpeg2Layer1 = 0xF7, kMpeg1Layer2 = 0xFD,
                         kMpeg25Layer2 = 0xE5, kMpeg1Layer3 = 0xFB, kMpeg2Layer3 = 0xF3,
                         kMpeg25Layer3 = 0xE3, kMpeg1Layer3Crc = 0xFA;
  constexpr std::uint8_t kStereo = 0x00, kJoint = 0x40, kDual = 0x80, kMono = 0xC0;
  const Bytes layer3 = varyingFrames(kMpeg1Layer3, 0, kJoint, 120, random);
  const auto stream = [&](const std::string& name, const Bytes& bytes) {
    return saved(dir, name, bytes);
  };
  // The check word may come and go, the stereo modes may change: still one stream.
  Bytes mixedModes;
  for (int i = 0; i < 60; ++i) {
    const std::uint8_t modes[] = {kStereo, kJoint, kDual};
    mixedModes =
        mixedModes + frame(i % 3 ? kMpeg1Layer3 : kMpeg1Layer3Crc,
                           static_cast<std::uint8_t>(0x94 | (i % 2) << 1), modes[i % 3], random);
  }
  // What libmpg123 takes for a header frame goes by the tag name alone, whatever its flags.
  const std::size_t stereoTag = 32;
  const Bytes tagged = withTagFrame(kMpeg1Layer3, 0, kJoint, "Info", 0, stereoTag, random);
  Bytes sideInfoNotZero = withTagFrame(kMpeg1Layer3, 0, kJoint, "Xing", 15, stereoTag, random);
  sideInfoNotZero[4 + 5] = 1;
  const Bytes crcTagFrame = withTagFrame(kMpeg1Layer3Crc, 0, kJoint, "Xing", 1, stereoTag, random);
  const Bytes monoTagged = withTagFrame(kMpeg2Layer3, 1, kMono, "Info", 3, 9, random);
  const Bytes freeFormat = varyingFrames(kMpeg1Layer3, 0, kJoint, 40, random) +
                           Bytes{0xFF, kMpeg1Layer3, 0x00, kJoint} + Bytes(400, 0) +
                           varyingFrames(kMpeg1Layer3, 0, kJoint, 40, random);
  const Bytes forbiddenBitrate = varyingFrames(kMpeg1Layer3, 0, kJoint, 40, random) +
                                 Bytes{0xFF, kMpeg1Layer3, 0xF0, kJoint} + Bytes(400, 0) +
                                 varyingFrames(kMpeg1Layer3, 0, kJoint, 40, random);
  const Bytes monoThenStereo = varyingFrames(kMpeg1Layer2, 1, kMono, 40, random) +
                               varyingFrames(kMpeg1Layer2, 1, kStereo, 40, random);
  const Bytes few = varyingFrames(kMpeg1Layer3, 2, kJoint, 6, random);
  // Longer than the walk's window, which then ends inside a frame or a header.
  Bytes steadyThenVarying;
  for (int i = 0; i < 200; ++i)
    steadyThenVarying = steadyThenVarying + frame(kMpeg1Layer3, 0x92, kJoint, random);
  steadyThenVarying = steadyThenVarying + layer3;
  Bytes longStream;
  while (longStream.size() < (9u << 20))
    longStream.insert(longStream.end(), steadyThenVarying.begin(), steadyThenVarying.end());
  Bytes longWithJunk = longStream;
  longWithJunk.insert(longWithJunk.begin() + (4 << 20), 0x00);
  std::vector<WalkCase> cases = {
      {"Layer I", stream("l1.mp3", varyingFrames(kMpeg1Layer1, 0, kStereo, 200, random)), true},
      {"Layer I MPEG-2 mono",
       stream("l1_lsf.mp3", varyingFrames(kMpeg2Layer1, 2, kMono, 200, random)), true},
      {"Layer II MPEG-2.5", stream("l2_25.mp3", varyingFrames(kMpeg25Layer2, 2, kDual, 90, random)),
       true},
      {"Layer III MPEG-2.5 12 kHz",
       stream("l3_25.mp3", varyingFrames(kMpeg25Layer3, 1, kStereo, 150, random)), true},
      {"Layer III", stream("l3.mp3", layer3), true},
      {"check word and stereo modes changing", stream("modes.mp3", mixedModes), true},
      {"tag frame with no flags", stream("tag_no_flags.mp3", tagged), true},
      {"tag frame with side information", stream("tag_side.mp3", sideInfoNotZero), true},
      {"tag frame with a check word", stream("tag_crc.mp3", crcTagFrame), true},
      {"mono MPEG-2 tag frame", stream("tag_mono.mp3", monoTagged), true},
      {"tag frame, then junk", stream("tag_junk.mp3", tagged + Bytes(3000, 0x11)), false},
      {"one to three bytes left over", stream("left_3.mp3", layer3 + Bytes{0xFF, 0xFB, 0x90}),
       true},
      {"a header left over", stream("left_4.mp3", layer3 + Bytes{0xFF, 0xFB, 0x90, 0x40}), true},
      {"a header of another stream left over",
       stream("left_other.mp3", layer3 + Bytes{0xFF, 0xF3, 0x90, 0x40, 0, 0}), false},
      {"a frame cut short", stream("left_part.mp3", firstPart(layer3, layer3.size() - 10)), true},
      {"free-format frame inside", stream("free.mp3", freeFormat), false},
      {"forbidden bitrate inside", stream("bitrate15.mp3", forbiddenBitrate), false},
      {"mono then stereo", stream("mono_stereo.mp3", monoThenStereo), false},
      {"one bitrate, then many", stream("steady.mp3", steadyThenVarying), true},
      {"9 MB", stream("long.mp3", longStream), true},
      {"9 MB with a byte of junk at 4 MB", stream("long_junk.mp3", longWithJunk), false},
      {"six frames", stream("six.mp3", few), true},
      {"five frames and a part", stream("five.mp3", firstPart(few, few.size() - 2)), true},
      {"four frames", stream("four.mp3", varyingFrames(kMpeg1Layer3, 2, kJoint, 4, random)), true},
      {"two frames", stream("two.mp3", varyingFrames(kMpeg1Layer3, 2, kJoint, 2, random)), false},
      {"one frame", stream("one.mp3", varyingFrames(kMpeg1Layer3, 2, kJoint, 1, random)), false},
      {"three frames",
       stream("three.mp3", varyingFrames(kMpeg1Layer3, 2, kJoint, 3, random) + Bytes{0xFF, 0xFB}),
       false},
  };
  expectTheWalkAgrees(cases);
}

// A song that shrinks while it is walked takes the walk's pages away under it: the walk gives up
// and the measure carries on without them, however often it happens. What a song that changes
// while it is read measures is anyone's guess; what is asserted is that every measure comes back
// sane and that the meter measures the whole song right again once it stops changing.
TEST(FrameHeaderWalk, SurvivesASongShrinkingUnderIt) {
  TempDir dir;
  std::mt19937 random(23);
  // About 10 MB: a few of the walk's windows.
  const Bytes unit = varyingFrames(0xFB, 0, 0x40, 500, random);
  Bytes song;
  while (song.size() < (10u << 20)) song.insert(song.end(), unit.begin(), unit.end());
  const std::string path = saved(dir, "shrinking.mp3", song);
  const auto full = static_cast<off_t>(song.size());
  Mpg123SongMeter meter;
  const SongMeasure whole = meter.measure(path);
  ASSERT_EQ(whole.kind, SongKind::Mp3);

  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  std::atomic<int> shrinks{0};
  std::thread shrinker([&] {
    // Shrunk, then grown back with zeros: a song the walk cannot finish either way.
    while (!done && ::ftruncate(fd, 64 * 1024) == 0 && ::ftruncate(fd, full) == 0) ++shrinks;
  });
  for (int i = 0; i < 100; ++i) {
    const SongMeasure changing = meter.measure(path);
    if (changing.kind == SongKind::Mp3) {
      EXPECT_GT(changing.lengthMs, 0);
      EXPECT_LE(changing.lengthMs, whole.lengthMs);
    }
  }
  done = true;
  shrinker.join();
  ::close(fd);
  EXPECT_GT(shrinks.load(), 0);

  saved(dir, "shrinking.mp3", song);
  const SongMeasure again = meter.measure(path);
  EXPECT_EQ(again.kind, SongKind::Mp3);
  EXPECT_EQ(again.lengthMs, whole.lengthMs);
}

// The walk catches bus errors on its own pages only: reading a shrunk mapping anywhere else still
// ends the program, as it would without the meter (by the signal, or by a sanitizer's report of
// it). A handler that swallowed the error would carry on to exit(0), or hang.
TEST(FrameHeaderWalkDeathTest, LeavesOtherBusErrorsAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string path = saved(dir, "other.bin", Bytes(1 << 16, 7));
  EXPECT_DEATH(
      {
        Mpg123SongMeter meter;
        meter.measure(fixture("cbr_no_info.mp3"));
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        void* map = ::mmap(nullptr, 1 << 16, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::exit(0);
        std::printf("%d\n", static_cast<volatile const std::uint8_t*>(map)[4096]);
        std::exit(0);
      },
      "");
}

}  // namespace
}  // namespace velkaro
