#include "core/song_meter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <mpg123.h>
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
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mp3/frame_header.h"
#include "platform/posix/posix_file_system.h"
#include "tests/media/media_test_support.h"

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
  double ms = 0;  // summed at each part's own rate, should the format change
  long rate = 0;  // the first frame's
  int samplesPerFrame = 0;
  double frameMs() const { return samplesPerFrame * 1000.0 / rate; }
};

// `gapless` drops the encoder's delay and padding that a LAME tag names, as players do. There is
// no limit on the junk libmpg123 reads past to find the next frame.
Decoded decodeWhole(const std::string& path, bool gapless = true) {
  static const int init = mpg123_init();
  (void)init;
  Decoded result;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) throw std::runtime_error("mpg123_new");
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
  if (!gapless) mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  if (mpg123_open(h, path.c_str()) != MPG123_OK) {
    mpg123_delete(h);
    throw std::runtime_error("cannot decode " + path);
  }
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  mpg123_getformat(h, &rate, &channels, &encoding);
  result.rate = rate;
  mpg123_frameinfo info{};
  mpg123_info(h, &info);
  result.samplesPerFrame = info.layer == 1                                   ? 384
                           : (info.layer == 3 && info.version != MPG123_1_0) ? 576
                                                                             : 1152;
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    std::size_t size = 0;
    const int rc = mpg123_decode_frame(h, &frame, &audio, &size);
    if (rc == MPG123_DONE || rc == MPG123_ERR) break;
    if (rc == MPG123_NEW_FORMAT) mpg123_getformat(h, &rate, &channels, &encoding);
    const auto samples = static_cast<std::int64_t>(size / (mpg123_encsize(encoding) * channels));
    result.samples += samples;
    result.ms += samples * 1000.0 / rate;
  }
  mpg123_delete(h);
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
  const std::size_t frameLength = parseMpegFrameHeader(song)->length;
  song[at + 7] &= static_cast<std::uint8_t>(~2u);
  const auto field = song.begin() + static_cast<std::ptrdiff_t>(at + 12);
  song.erase(field, field + 4);
  song.insert(song.begin() + static_cast<std::ptrdiff_t>(frameLength) - 4, 4, 0);
  return song;
}

Bytes firstPart(const Bytes& song, std::size_t size) {
  return Bytes(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(size));
}

// The header's byte count; lame writes it right after the frame count.
Bytes withByteCount(Bytes song, std::uint32_t bytes) {
  putBigEndian(song, infoTagAt(song) + 12, bytes);
  return song;
}

// Where the frames of a song without tags begin, read from their headers one after the other.
std::vector<std::size_t> frameStarts(const Bytes& song) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at + 4 <= song.size()) {
    const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(std::span(song).subspan(at));
    if (!header) throw std::runtime_error("no frame at " + std::to_string(at));
    starts.push_back(at);
    at += header->length;
  }
  return starts;
}

Bytes inserted(const Bytes& song, std::size_t at, const Bytes& bytes) {
  return firstPart(song, at) + bytes +
         Bytes(song.begin() + static_cast<std::ptrdiff_t>(at), song.end());
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

SongMeasure measure(const std::string& path) {
  PosixFileSystem files;
  return Mp3SongMeter(files).measure(path);
}

struct DecodeCase {
  std::string name;
  std::string path;
  // The Info/Xing header's frame count is that of the frames there are, give or take one: the
  // meter then drops the delay and padding its LAME tag names, and so does the decode.
  bool headerHolds = true;
  // The file whose decode the measure is held against, when not the case's own.
  std::string reference = {};
};

// The measure against a full decode: to the millisecond it rounds to, or within one frame where
// the two may part over one: a frame that junk broke, or the last frame of a song whose header
// claims one frame more or fewer than there are.
enum class Agreement { Exact, WithinAFrame };

void expectDecodeAgrees(const std::vector<DecodeCase>& cases, Agreement agreement) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SongMeasure song = measure(c.path);
    const Decoded decoded = decodeWhole(c.reference.empty() ? c.path : c.reference, c.headerHolds);
    EXPECT_EQ(song.kind, SongKind::Mp3);
    EXPECT_GT(decoded.samples, 0);
    if (agreement == Agreement::Exact) {
      EXPECT_NEAR(song.lengthMs, decoded.ms, 0.5);
    } else {
      std::printf("  %-50s measured %8d ms, full decode %10.1f ms\n", c.name.c_str(), song.lengthMs,
                  decoded.ms);
      EXPECT_NEAR(song.lengthMs, decoded.ms, decoded.frameMs() + 1);
    }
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

// A frame with the given header bytes after the sync byte and a body of noise: a frame scan
// reads headers and skips bodies, so the noise plays no part in the count.
Bytes frame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::mt19937& random) {
  const Bytes header = {0xFF, b1, b2, b3};
  Bytes bytes = header;
  bytes.resize(parseMpegFrameHeader(header)->length);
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

// ---- Tests ---------------------------------------------------------------------------------

// A RIFF WAVE file of format 0x55 (MPEG Layer III) around the song's bytes.
Bytes inWave(const Bytes& mp3) {
  const auto le16 = [](std::uint16_t v) {
    return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  };
  const Bytes format = le16(0x55) + le16(2) + littleEndian(44100) + littleEndian(16000) + le16(1) +
                       le16(0) + le16(12) + le16(1) + littleEndian(2) + le16(418) + le16(1) +
                       le16(1393);
  const Bytes chunks = asciiBytes("WAVE") + asciiBytes("fmt ") +
                       littleEndian(static_cast<std::uint32_t>(format.size())) + format +
                       asciiBytes("data") + littleEndian(static_cast<std::uint32_t>(mp3.size())) +
                       mp3;
  return asciiBytes("RIFF") + littleEndian(static_cast<std::uint32_t>(chunks.size())) + chunks;
}

// An MP4 file's outline: its file type box, then a media data box holding the song's bytes.
Bytes inMp4(const Bytes& mp3) {
  const auto box = [](const char* type, const Bytes& body) {
    Bytes bytes(4);
    putBigEndian(bytes, 0, static_cast<std::uint32_t>(8 + body.size()));
    return bytes + asciiBytes(type) + body;
  };
  return box("ftyp", asciiBytes("M4A ") + Bytes(4, 0) + asciiBytes("isomM4A ")) + box("mdat", mp3);
}

Bytes withUstarAt257(Bytes song) {
  std::memcpy(&song[257], "ustar", 5);
  return song;
}

TEST(Mp3SongMeter, TellsWhatCannotBeReadFromWhatIsNoMp3) {
  TempDir dir;
  const Bytes noise = randomBytes(20000, 7);
  const std::string text = "Velkaro trims MP3 files.\n这不是一首歌。\n";
  fs::create_directory(dir.file("folder.mp3"));
  ASSERT_EQ(::mkfifo(dir.file("pipe.mp3").c_str(), 0600), 0);
  const Bytes song = readBytes(fixture("cbr_info.mp3"));
  // An ID3v2 tag claiming 16 KB in front of a whole song of 13 KB.
  const Bytes tagTooLong = Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0x7F, 0x7F} + song;
  // A ZIP archive that stores the song as it is.
  run("cd " + quoted(dir.path()) + " && cp " + quoted(fixture("cbr_info.mp3")) +
      " song.mp3 && zip -q -0 stored.zip song.mp3 && mv stored.zip stored.mp3" +
      " && tar cf archive.mp3 song.mp3");
  // A ZIP behind a program that unpacks it: only the archive's directory at the end says so.
  const Bytes selfExtracting = asciiBytes("MZ") + Bytes(510, 0) + readBytes(dir.file("stored.mp3"));
  // An MPEG program stream's pack header, and Wave64's name for its first chunk.
  const Bytes packHeader =
      Bytes{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
  const Bytes wave64 = asciiBytes("riff") + Bytes{0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                                  0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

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
      // Other kinds of file with a whole song inside: cutting their bytes would throw their own
      // structure away.
      {"MP3 in RIFF WAVE", saved(dir, "wave55.mp3", inWave(song)), SongKind::NotMp3},
      {"MP3 in an MP4 box", saved(dir, "mp4.mp3", inMp4(song)), SongKind::NotMp3},
      {"MP3 stored in a ZIP", dir.file("stored.mp3"), SongKind::NotMp3},
      {"MP3 in a ZIP behind a program", saved(dir, "sfx.mp3", selfExtracting), SongKind::NotMp3},
      {"MP3 in a tar archive", dir.file("archive.mp3"), SongKind::NotMp3},
      {"MP3 in an MPEG program stream", saved(dir, "program.mp3", packHeader + song),
       SongKind::NotMp3},
      {"MP3 in Wave64", saved(dir, "wave64.mp3", wave64 + littleEndian(0) + Bytes(4, 0) + song),
       SongKind::NotMp3},
      {"song", fixture("cbr_info.mp3"), SongKind::Mp3},
      // A tar header's name of its format, in audio data where a cut may put it, makes no
      // archive without the header's checksum.
      {"song with \"ustar\" at 257", saved(dir, "ustar.mp3", withUstarAt257(song)), SongKind::Mp3},
  };
  // Root reads every file whatever its mode.
  if (::geteuid() != 0) {
    const std::string locked = saved(dir, "locked.mp3", song);
    ::chmod(locked.c_str(), 0);
    cases.push_back({"unreadable", locked, SongKind::CannotRead});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SongMeasure measured = measure(c.path);
    EXPECT_EQ(measured.kind, c.kind);
    if (c.kind != SongKind::Mp3) {
      EXPECT_EQ(measured.lengthMs, 0);
    }
    if (c.kind == SongKind::NotMp3) {
      EXPECT_EQ(measured.fileSize, static_cast<std::int64_t>(fs::file_size(c.path)));
    }
  }
}

// Where the C library this program runs on lies.
std::string libcPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&::gnu_get_libc_version), &info) == 0 ||
      info.dli_fname == nullptr) {
    throw std::runtime_error("dladdr cannot tell where the C library is");
  }
  return info.dli_fname;
}

// Programs and libraries under a song's name are no songs: each holds a table of jumps into
// libraries whose entries read as a short run of Layer I frames deep inside it (/bin/true of
// Debian 12 measured 88 ms, /bin/ls 288 ms). The songs among the fixtures still measure what
// they did.
TEST(Mp3SongMeter, ProgramsAndLibrariesAreNoSongs) {
  TempDir dir;
  const auto copied = [&dir](const std::string& from, const std::string& name) {
    fs::copy_file(from, dir.file(name));
    return dir.file(name);
  };
  const struct {
    const char* name;
    std::string path;
    SongKind kind;
    std::int32_t lengthMs;
  } cases[] = {
      {"/bin/true", copied("/bin/true", "true.mp3"), SongKind::NotMp3, 0},
      {"/bin/ls", copied("/bin/ls", "ls.mp3"), SongKind::NotMp3, 0},
      {"this test's own program", copied("/proc/self/exe", "media_tests.mp3"), SongKind::NotMp3, 0},
      {"the C library", copied(libcPath(), "libc.mp3"), SongKind::NotMp3, 0},
      {"cbr_info.mp3", fixture("cbr_info.mp3"), SongKind::Mp3, 2500},
      {"cbr_no_info.mp3", fixture("cbr_no_info.mp3"), SongKind::Mp3, 2247},
      {"id3v2_tagged.mp3", fixture("id3v2_tagged.mp3"), SongKind::Mp3, 1000},
      {"silence_edges.mp3", fixture("silence_edges.mp3"), SongKind::Mp3, 2600},
      {"silence_only.mp3", fixture("silence_only.mp3"), SongKind::Mp3, 500},
      {"vbr_no_xing.mp3", fixture("vbr_no_xing.mp3"), SongKind::Mp3, 1855},
      {"vbr_xing.mp3", fixture("vbr_xing.mp3"), SongKind::Mp3, 1800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SongMeasure song = measure(c.path);
    EXPECT_EQ(song.kind, c.kind);
    EXPECT_EQ(song.lengthMs, c.lengthMs);
    EXPECT_EQ(song.fileSize, static_cast<std::int64_t>(fs::file_size(c.path)));
  }
}

// The fixtures hold known sample counts; the Info header drops the encoder's delay and padding.
TEST(Mp3SongMeter, MeasuresTheFixtures) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const SongMeasure song = measure(fixture(c.file));
    EXPECT_EQ(song.kind, SongKind::Mp3);
    EXPECT_NEAR(song.lengthMs, c.expectedMs, c.frameMs);
    EXPECT_EQ(song.fileSize, static_cast<std::int64_t>(fs::file_size(fixture(c.file))));
  }
}

// What this program wrote itself before it cut at frame edges: raw byte ranges of a song, cut
// anywhere. The tail cuts leave the Info header behind, still claiming the full 2.5 s.
TEST(Mp3SongMeter, MeasuresSongsCutAtAnyByte) {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = saved(dir, "cut.mp3",
                                   Bytes(song.begin() + static_cast<std::ptrdiff_t>(c.dropHead),
                                         song.end() - static_cast<std::ptrdiff_t>(c.dropTail)));
    const SongMeasure measured = measure(path);
    ASSERT_EQ(measured.kind, SongKind::Mp3);
    // A partial frame at each end does not play.
    const auto keptMs = static_cast<std::int32_t>((song.size() - c.dropHead - c.dropTail) / 5);
    EXPECT_NEAR(measured.lengthMs, std::min(keptMs, 2500), 2 * 36);
    EXPECT_NEAR(measured.lengthMs, decodeWhole(path, c.headerHolds).ms, 36);
  }
}

// Every kind of MPEG audio file, well made or with a header that lies, against a decode of
// every frame. A header whose frame count is not that of the frames there are (give or take the
// last one, which a cut a few bytes short takes away) is believed in nothing, the encoder's delay
// and padding it names included; the decode it is held against leaves them in too. A byte count
// that fits the file does not make such a header hold.
TEST(Mp3SongMeter, PlayingTimeAgreesWithAFullDecode) {
  TempDir dir;
  const Tone stereo44{44100, 2, 10.0};
  const Bytes cbr = readBytes(lame(dir, "cbr.mp3", stereo44, "-b 128"));
  const Bytes vbr = readBytes(lame(dir, "vbr.mp3", stereo44, "-V 4"));
  const std::uint32_t cbrFrames = frameCount(cbr);
  const std::uint32_t vbrFrames = frameCount(vbr);
  const auto vbrBytes = static_cast<std::uint32_t>(vbr.size());
  const auto cbrBytes = static_cast<std::uint32_t>(cbr.size());
  const Bytes fuzz = firstPart(withFrameCount(cbr, 256), 1880);
  const std::vector<DecodeCase> cases = {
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
      {"frame count one more", saved(dir, "plus1.mp3", withFrameCount(vbr, vbrFrames + 1))},
      {"frame count one less", saved(dir, "minus1.mp3", withFrameCount(vbr, vbrFrames - 1))},
      {"frame count two more", saved(dir, "plus2.mp3", withFrameCount(vbr, vbrFrames + 2)), false},
      {"frame count 100 more", saved(dir, "plus100.mp3", withFrameCount(vbr, vbrFrames + 100)),
       false},
      {"frame count 100 less", saved(dir, "minus100.mp3", withFrameCount(cbr, cbrFrames - 100)),
       false},
      {"frame count doubled", saved(dir, "x2.mp3", withFrameCount(vbr, vbrFrames * 2)), false},
      {"frame count halved", saved(dir, "half.mp3", withFrameCount(vbr, vbrFrames / 2)), false},
      {"frame count divided by 3", saved(dir, "third.mp3", withFrameCount(cbr, cbrFrames / 3)),
       false},
      {"frame count 0xFFFFFFFF", saved(dir, "ffff.mp3", withFrameCount(cbr, 0xFFFFFFFF)), false},
      {"frame count x10, no byte count",
       saved(dir, "x10.mp3", withoutByteCount(withFrameCount(cbr, cbrFrames * 10))), false},
      {"frame count x10, byte count kept",
       saved(dir, "x10_bytes.mp3", withFrameCount(vbr, vbrFrames * 10)), false},
      {"frame count and byte count halved",
       saved(dir, "half_bytes.mp3",
             withByteCount(withFrameCount(vbr, vbrFrames / 2), vbrBytes / 2)),
       false},
      {"frame count and byte count doubled",
       saved(dir, "x2_bytes.mp3", withByteCount(withFrameCount(cbr, cbrFrames * 2), cbrBytes * 2)),
       false},
      {"frame count 100 less, byte count 100 frames less",
       saved(dir, "minus100_bytes.mp3",
             withByteCount(withFrameCount(cbr, cbrFrames - 100), cbrBytes - 100 * 418)),
       false},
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
  expectDecodeAgrees(cases, Agreement::WithinAFrame);
}

// What a decoder reads past, the meter reads past: junk in the middle of a song (from between
// two frames, or breaking one), junk ahead of the first frame, a song cut short with another
// joined to it. The frame that junk breaks still plays, as a decoder plays it, so the Xing
// header's count still holds.
TEST(Mp3SongMeter, ReadsPastJunkAsADecoderDoes) {
  TempDir dir;
  const std::string songPath = lame(dir, "song.mp3", {44100, 2, 30.0}, "-V 4");
  const Bytes song = readBytes(songPath);
  const Bytes next = readBytes(lame(dir, "next.mp3", {44100, 2, 8.0}, "-V 2"));
  const Bytes nextBare = readBytes(lame(dir, "next_t.mp3", {44100, 2, 8.0}, "-b 160 -t"));
  const std::vector<std::size_t> starts = frameStarts(song);
  const std::size_t middle = starts[starts.size() / 2];
  const std::size_t middleLength = starts[starts.size() / 2 + 1] - middle;
  const struct {
    const char* name;
    std::size_t at;
  } places[] = {{"between two frames", middle}, {"inside a frame", middle + middleLength / 2}};
  const struct {
    const char* name;
    Bytes (*make)(std::size_t);
  } junks[] = {{"zeros", [](std::size_t size) { return Bytes(size, 0); }},
               {"random bytes", [](std::size_t size) { return randomBytes(size, 29); }}};

  std::vector<DecodeCase> cases;
  for (const auto& junk : junks) {
    for (const std::size_t kb : {1, 4, 10, 64}) {
      for (const auto& place : places) {
        const std::string name = std::to_string(kb) + " KB of " + junk.name + " " + place.name;
        cases.push_back({name, saved(dir, "mid_" + std::to_string(cases.size()) + ".mp3",
                                     inserted(song, place.at, junk.make(kb * 1024)))});
        // Without a resync limit libmpg123 plays lone headers it meets in a long run of random
        // bytes, of other rates and layers too (some twenty frames of noise in 64 KB); a run of
        // frames of the song's own stream is what the meter takes up again. The junk holds no
        // song: the song without it is the reference.
        if (kb == 64 && std::string_view(junk.name) == "random bytes") {
          cases.back().reference = songPath;
        }
      }
    }
    for (const std::size_t kb : {1, 20, 60}) {
      const std::string name = std::to_string(kb) + " KB of " + junk.name + " ahead";
      cases.push_back({name, saved(dir, "ahead_" + std::to_string(cases.size()) + ".mp3",
                                   junk.make(kb * 1024) + song)});
    }
  }
  // The first song's header claims its own frames, which the whole no longer has.
  const Bytes cut = firstPart(song, middle + middleLength / 2);
  cases.push_back(
      {"cut mid-frame, then a song with Xing", saved(dir, "joined.mp3", cut + next), false});
  cases.push_back({"cut mid-frame, then a song without Info",
                   saved(dir, "joined_bare.mp3", cut + nextBare), false});
  expectDecodeAgrees(cases, Agreement::WithinAFrame);
}

// One hour of MPEG-2.5 at 8 kbit/s: 50,000 frames of 72 bytes and 72 ms, repeated from a short
// song encoded without a bit reservoir so that any frame may follow any other.
TEST(Mp3SongMeter, MeasuresAnHour) {
  TempDir dir;
  const Bytes unit = readBytes(lame(dir, "unit.mp3", {8000, 1, 3.0}, "-b 8 --nores -t"));
  constexpr std::size_t kFrame = 72;
  constexpr std::size_t kFrames = 50000;
  ASSERT_EQ(parseMpegFrameHeader(unit)->length, kFrame);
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SongMeasure song = measure(c.path);
    const Decoded decoded = decodeWhole(c.path);
    std::printf("  one hour %-14s measured %7d ms, full decode %9.1f ms\n", c.name, song.lengthMs,
                decoded.ms);
    EXPECT_NEAR(song.lengthMs, 3'600'000, 72);
    EXPECT_NEAR(song.lengthMs, decoded.ms, decoded.frameMs() + 1);
  }
}

// The tags are not audio: the playing time is that of the song without them, and the region
// says where they are.
TEST(Mp3SongMeter, TagsDoNotChangeThePlayingTime) {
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
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    const Bytes audio = readBytes(path);
    const SongMeasure bare = measure(path);
    ASSERT_EQ(bare.kind, SongKind::Mp3);
    EXPECT_EQ(bare.audioBegin, 0);
    EXPECT_EQ(bare.audioEnd, static_cast<std::int64_t>(audio.size()));
    for (const auto& t : tags) {
      SCOPED_TRACE(t.name);
      const std::string tagged = saved(dir, "tagged.mp3", t.head + audio + t.tail);
      const SongMeasure song = measure(tagged);
      EXPECT_EQ(song.kind, SongKind::Mp3);
      EXPECT_EQ(song.lengthMs, bare.lengthMs);
      EXPECT_EQ(song.audioBegin, static_cast<std::int64_t>(t.head.size()));
      EXPECT_EQ(song.audioEnd, static_cast<std::int64_t>(t.head.size() + audio.size()));
      EXPECT_EQ(song.fileSize,
                static_cast<std::int64_t>(t.head.size() + audio.size() + t.tail.size()));
    }
  }
}

// ---- Streams of every shape against a full decode ------------------------------------------

// Encoded songs and what this program wrote of them before it cut at frame edges: the measure is
// the decode's to the millisecond. Where a cut took the Info/Xing header away, or took more
// than its last frame from it, the header holds nothing and the decode keeps the encoder's delay
// and padding.
TEST(Mp3SongMeter, PlaysWhatADecoderPlaysOfEncodedSongs) {
  TempDir dir;
  const Tone stereo{44100, 2, 4.0};
  const Bytes cbr = readBytes(lame(dir, "cbr.mp3", stereo, "-b 128"));
  const Bytes cbrBare = readBytes(lame(dir, "cbr_t.mp3", stereo, "-b 128 -t"));
  const Bytes vbr = readBytes(lame(dir, "vbr.mp3", stereo, "-V 4"));
  const Bytes vbrBare = readBytes(lame(dir, "vbr_t.mp3", stereo, "-V 4 -t"));
  const Bytes layer2 = readBytes(twolame(dir, "layer2.mp2", {48000, 2, 3.0}, "-b 192"));
  const Bytes at48 = readBytes(lame(dir, "48.mp3", {48000, 2, 2.0}, "-t"));
  const Bytes tags = id3v2WithPicture(5000);
  const Bytes trailing = apeTag(3000) + lyrics3v2Tag() + id3v1Tag();
  std::vector<DecodeCase> cases = {
      {"fixture cbr_no_info", fixture("cbr_no_info.mp3"), false},
      {"fixture vbr_no_xing", fixture("vbr_no_xing.mp3"), false},
      {"CBR with Info", dir.file("cbr.mp3")},
      {"VBR with Xing", dir.file("vbr.mp3")},
      {"CBR without Info", dir.file("cbr_t.mp3"), false},
      {"VBR without Xing", dir.file("vbr_t.mp3"), false},
      {"MPEG-2 22.05 kHz VBR", lame(dir, "mpeg2.mp3", {22050, 2, 3.0}, "-V 5 -t"), false},
      {"MPEG-2.5 11.025 kHz mono", lame(dir, "mpeg25.mp3", {11025, 1, 3.0}, "-b 16 -t"), false},
      {"MPEG-1 48 kHz mono", lame(dir, "mono48.mp3", {48000, 1, 3.0}, "-b 56 -t"), false},
      {"CRC", lame(dir, "crc.mp3", {32000, 2, 3.0}, "-b 64 -p -t"), false},
      {"Layer II", dir.file("layer2.mp2"), false},
      {"Layer II MPEG-2 mono CRC", twolame(dir, "l2.mp2", {24000, 1, 3.0}, "-b 48 -p"), false},
      {"tagged all round", saved(dir, "tagged.mp3", tags + vbrBare + trailing), false},
      {"Info header, song cut in half", saved(dir, "cut_info.mp3", firstPart(cbr, cbr.size() / 2)),
       false},
      {"Xing header claiming ten times the frames",
       saved(dir, "x10.mp3", withFrameCount(vbr, frameCount(vbr) * 10)), false},
      // The second song's header frame ends up inside the stream, where it plays as a frame of
      // silence.
      {"two songs joined", saved(dir, "joined.mp3", cbr + vbr), false},
      {"a song joined to a bare one", saved(dir, "joined_bare.mp3", cbrBare + vbr), false},
      {"junk between two songs",
       saved(dir, "junk_between.mp3", cbrBare + Bytes(700, 0x55) + vbrBare), false},
      {"zeros after the last frame", saved(dir, "zeros.mp3", cbrBare + Bytes(600, 0)), false},
      // Songs of two sample rates joined play one after the other, each at its own rate.
      {"44.1 kHz and 48 kHz joined", saved(dir, "rates.mp3", cbrBare + at48), false},
      {"48 kHz and 44.1 kHz joined", saved(dir, "rates_back.mp3", at48 + cbrBare), false},
      // Frames of another layer make another stream, which the meter leaves out: it plays as
      // long as the first song decodes alone.
      {"Layer III and Layer II joined", saved(dir, "layers.mp3", cbrBare + layer2), false,
       dir.file("cbr_t.mp3")},
  };
  const struct {
    const char* name;
    const Bytes& song;
  } songs[] = {{"Xing", vbr}, {"VBR", vbrBare}, {"Info", cbr}, {"CBR", cbrBare}};
  for (const auto& song : songs) {
    const bool hasHeader = &song.song == &vbr || &song.song == &cbr;
    for (const std::size_t head : {0, 1, 3, 417, 418, 1000}) {
      for (const std::size_t tail : {0, 1, 2, 3, 4, 5, 100, 417, 418, 419}) {
        const std::string path = saved(dir, "cut_" + std::to_string(cases.size()) + ".mp3",
                                       Bytes(song.song.begin() + static_cast<std::ptrdiff_t>(head),
                                             song.song.end() - static_cast<std::ptrdiff_t>(tail)));
        bool holds = false;
        if (hasHeader && head == 0) {
          const Decoded every = decodeWhole(path, false);
          const std::int64_t frames = every.samples / every.samplesPerFrame;
          holds = std::abs(frames - std::int64_t{frameCount(song.song)}) <= 1;
        }
        cases.push_back(
            {std::string(song.name) + " cut " + std::to_string(head) + "+" + std::to_string(tail),
             path, holds});
      }
    }
  }
  expectDecodeAgrees(cases, Agreement::Exact);
}

// Streams made frame by frame, whose bodies are noise: every layer, version and mode, bitrates
// changing from frame to frame, header frames of every shape, streams too short to be sure of,
// and what breaks a stream. None has a header that holds.
TEST(Mp3SongMeter, PlaysWhatADecoderPlaysOfMadeStreams) {
  TempDir dir;
  std::mt19937 random(17);
  // Second header byte: 0xE0 | version << 3 | layer bits << 1 | (1 = no check word).
  constexpr std::uint8_t kMpeg1Layer1 = 0xFF, kMpeg2Layer1 = 0xF7, kMpeg1Layer2 = 0xFD,
                         kMpeg25Layer2 = 0xE5, kMpeg1Layer3 = 0xFB, kMpeg2Layer3 = 0xF3,
                         kMpeg25Layer3 = 0xE3, kMpeg1Layer3Crc = 0xFA;
  constexpr std::uint8_t kStereo = 0x00, kJoint = 0x40, kDual = 0x80, kMono = 0xC0;
  const Bytes layer3 = varyingFrames(kMpeg1Layer3, 0, kJoint, 120, random);
  int made = 0;
  const auto stream = [&](const std::string& name, const Bytes& bytes) {
    return DecodeCase{name, saved(dir, "made_" + std::to_string(made++) + ".mp3", bytes), false};
  };
  // The check word may come and go, the stereo modes may change: still one stream.
  Bytes mixedModes;
  for (int i = 0; i < 60; ++i) {
    const std::uint8_t modes[] = {kStereo, kJoint, kDual};
    mixedModes =
        mixedModes + frame(i % 3 ? kMpeg1Layer3 : kMpeg1Layer3Crc,
                           static_cast<std::uint8_t>(0x94 | (i % 2) << 1), modes[i % 3], random);
  }
  // A header frame goes by the tag name alone, whatever its flags.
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
  const Bytes mono = varyingFrames(kMpeg1Layer2, 1, kMono, 40, random);
  const Bytes few = varyingFrames(kMpeg1Layer3, 2, kJoint, 6, random);
  // Longer than the meter's read buffer, which then ends inside a frame or a header.
  Bytes steadyThenVarying;
  for (int i = 0; i < 200; ++i)
    steadyThenVarying = steadyThenVarying + frame(kMpeg1Layer3, 0x92, kJoint, random);
  steadyThenVarying = steadyThenVarying + layer3;
  Bytes longStream;
  while (longStream.size() < (9u << 20))
    longStream.insert(longStream.end(), steadyThenVarying.begin(), steadyThenVarying.end());
  Bytes longWithJunk = longStream;
  longWithJunk.insert(longWithJunk.begin() + (4 << 20), 0x00);
  // The channel mode may change from frame to frame, to and from mono too: one stream.
  Bytes everyMode;
  for (int i = 0; i < 80; ++i) {
    const std::uint8_t modes[] = {kStereo, kMono, kJoint, kMono, kDual};
    everyMode = everyMode + frame(kMpeg1Layer3, static_cast<std::uint8_t>(0x94 | (i % 2) << 1),
                                  modes[(i / 3) % 5], random);
  }
  const std::vector<DecodeCase> cases = {
      stream("Layer I", varyingFrames(kMpeg1Layer1, 0, kStereo, 200, random)),
      stream("Layer I MPEG-2 mono", varyingFrames(kMpeg2Layer1, 2, kMono, 200, random)),
      stream("Layer II MPEG-2.5", varyingFrames(kMpeg25Layer2, 2, kDual, 90, random)),
      stream("Layer III MPEG-2.5 12 kHz", varyingFrames(kMpeg25Layer3, 1, kStereo, 150, random)),
      stream("Layer III", layer3),
      stream("check word and stereo modes changing", mixedModes),
      stream("tag frame with no flags", tagged),
      stream("tag frame with side information", sideInfoNotZero),
      stream("tag frame with a check word", crcTagFrame),
      stream("mono MPEG-2 tag frame", monoTagged),
      stream("tag frame, then junk", tagged + Bytes(3000, 0x11)),
      stream("one to three bytes left over", layer3 + Bytes{0xFF, 0xFB, 0x90}),
      stream("a header left over", layer3 + Bytes{0xFF, 0xFB, 0x90, 0x40}),
      stream("a header of another stream left over", layer3 + Bytes{0xFF, 0xF3, 0x90, 0x40, 0, 0}),
      stream("a frame cut short", firstPart(layer3, layer3.size() - 10)),
      stream("free-format frame inside", freeFormat),
      stream("forbidden bitrate inside", forbiddenBitrate),
      stream("mono then stereo", mono + varyingFrames(kMpeg1Layer2, 1, kStereo, 40, random)),
      stream("every channel mode in turns", everyMode),
      // MPEG-1 at 32 kHz, then MPEG-2 at 16 kHz, then MPEG-1 again: each part at its own rate.
      stream("versions and rates joined", varyingFrames(kMpeg1Layer3, 2, kJoint, 30, random) +
                                              varyingFrames(kMpeg2Layer3, 2, kMono, 30, random) +
                                              varyingFrames(kMpeg1Layer3, 2, kStereo, 30, random)),
      stream("one bitrate, then many", steadyThenVarying),
      stream("9 MB", longStream),
      stream("9 MB with a byte of junk at 4 MB", longWithJunk),
      stream("six frames", few),
      stream("five frames and a part", firstPart(few, few.size() - 2)),
      stream("four frames", varyingFrames(kMpeg1Layer3, 2, kJoint, 4, random)),
      stream("two frames", varyingFrames(kMpeg1Layer3, 2, kJoint, 2, random)),
      stream("three frames", varyingFrames(kMpeg1Layer3, 2, kJoint, 3, random) + Bytes{0xFF, 0xFB}),
  };
  expectDecodeAgrees(cases, Agreement::Exact);

  // A file that is one whole frame and nothing else plays that frame, 36 ms at 32 kHz;
  // libmpg123 waits for a second frame before it plays the first, and plays nothing.
  const SongMeasure one =
      measure(saved(dir, "one.mp3", varyingFrames(kMpeg1Layer3, 2, kJoint, 1, random)));
  EXPECT_EQ(one.kind, SongKind::Mp3);
  EXPECT_EQ(one.lengthMs, 36);
}

// A song that shrinks while it is measured, and grows back with zeros: what such a song
// measures is anyone's guess; what is asserted is that every measure comes back sane and that
// the meter measures the whole song right again once it stops changing.
TEST(Mp3SongMeter, SurvivesASongShrinkingUnderIt) {
  TempDir dir;
  std::mt19937 random(23);
  // About 10 MB: many of the meter's reads.
  const Bytes unit = varyingFrames(0xFB, 0, 0x40, 500, random);
  Bytes song;
  while (song.size() < (10u << 20)) song.insert(song.end(), unit.begin(), unit.end());
  const std::string path = saved(dir, "shrinking.mp3", song);
  const auto full = static_cast<off_t>(song.size());
  const SongMeasure whole = measure(path);
  ASSERT_EQ(whole.kind, SongKind::Mp3);

  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  std::atomic<int> shrinks{0};
  std::thread shrinker([&] {
    while (!done && ::ftruncate(fd, 64 * 1024) == 0 && ::ftruncate(fd, full) == 0) ++shrinks;
  });
  for (int i = 0; i < 100; ++i) {
    const SongMeasure changing = measure(path);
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
  const SongMeasure again = measure(path);
  EXPECT_EQ(again.kind, SongKind::Mp3);
  EXPECT_EQ(again.lengthMs, whole.lengthMs);
}

}  // namespace
}  // namespace velkaro
