// The global gain editor, judged by libmpg123: songs lame made in every version and channel mode
// play, sample for sample, at half the amplitude after four steps down and at 2^(2/4) times it
// after two up; a change and its opposite give back the same bytes; protected frames carry a
// right check word; values stop at 0 and 255; and runs that are not whole Layer III frames are
// left as they were.
#include "mp3/side_info.h"

#include <mpg123.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "mp3/bytes.h"
#include "mp3/frame_header.h"
#include "mp3/info_frame.h"
#include "tests/support/songs.h"
#include "tests/support/test_files.h"

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- Independent judges ----------------------------------------------------------------------

// The frames' CRC-16 one bit at a time, as a shift register: polynomial x^16 + x^15 + x^2 + 1,
// register starting at all ones, each byte's bits from the most significant on.
std::uint16_t bitwiseCrc(const Bytes& bytes) {
  unsigned reg = 0xFFFF;
  for (const std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const unsigned in = (byte >> bit) & 1u;
      const unsigned out = (reg >> 15) & 1u;
      reg = (reg << 1) & 0xFFFF;
      if ((in ^ out) != 0) reg ^= 0x8005;
    }
  }
  return static_cast<std::uint16_t>(reg);
}

// What libmpg123 makes of a song: its frames as it parses them, all their samples as 32-bit floats,
// and, for each frame it finds protected, whether the check word in the frame matches bitwiseCrc
// over the header's last two bytes and the side information. libmpg123 itself does not check
// the word (it has no option to), so it is checked here on the bytes it took for that frame.
struct Played {
  long rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
  std::size_t frames = 0;
  std::map<int, std::size_t> versions;  // mpg123_version of the frames
  std::map<int, std::size_t> modes;     // mpg123_mode of the frames
  std::size_t midSideFrames = 0;        // joint stereo frames coded as mid and side
  std::size_t protectedFrames = 0;
  std::size_t wrongCrcs = 0;
  std::size_t errors = 0;
};

Played play(const Bytes& song) {
  Played out;
  int error = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  if (h == nullptr) throw std::runtime_error(mpg123_plain_strerror(error));
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Every frame's samples, those a gapless player drops included.
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_format_none(h);
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (std::size_t i = 0; i < rateCount; ++i) {
    mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  }
  mpg123_open_feed(h);
  mpg123_feed(h, song.data(), song.size());
  for (;;) {
    const int next = mpg123_framebyframe_next(h);
    if (next == MPG123_NEED_MORE || next == MPG123_DONE) break;
    if (next == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(h, &out.rate, &out.channels, &encoding);
    } else if (next != MPG123_OK) {
      ++out.errors;
      break;
    }
    mpg123_frameinfo2 info{};
    mpg123_info2(h, &info);
    ++out.frames;
    ++out.versions[info.version];
    ++out.modes[info.mode];
    if (info.mode == MPG123_M_JOINT && (info.mode_ext & 2) != 0) ++out.midSideFrames;
    unsigned long header = 0;
    unsigned char* body = nullptr;
    std::size_t bodyBytes = 0;
    if ((info.flags & MPG123_CRC) != 0 &&
        mpg123_framedata(h, &header, &body, &bodyBytes) == MPG123_OK) {
      ++out.protectedFrames;
      const bool mono = info.mode == MPG123_M_MONO;
      const std::size_t side = info.version == MPG123_1_0 ? (mono ? 17 : 32) : (mono ? 9 : 17);
      Bytes covered = {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
      covered.insert(covered.end(), body + 2, body + 2 + side);
      if (bitwiseCrc(covered) != ((body[0] << 8) | body[1])) ++out.wrongCrcs;
    }
    off_t frame = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    if (mpg123_framebyframe_decode(h, &frame, &audio, &bytes) != MPG123_OK) {
      ++out.errors;
      continue;
    }
    const auto* samples = reinterpret_cast<const float*>(audio);
    out.samples.insert(out.samples.end(), samples, samples + bytes / sizeof(float));
  }
  mpg123_delete(h);
  return out;
}

float peakOf(const Played& played) {
  float peak = 0;
  for (const float s : played.samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// ---- The songs -------------------------------------------------------------------------------

struct Kind {
  const char* name;
  const char* flags;
  int version;  // mpg123_version
  int mode;     // mpg123_mode
  bool crc;
  bool infoFrame;  // lame leaves it out where the frame is too short for it
};

// Every MPEG version and channel mode, with and without check words, at constant and variable
// bitrate. ("-a" mixes the two channels down to one; "-m m" would read the stereo input as
// mono.)
const Kind kKinds[] = {
    {"vbr.mp3", "-V 2", MPG123_1_0, MPG123_M_JOINT, false, true},
    {"cbr_crc.mp3", "-b 128 -p", MPG123_1_0, MPG123_M_JOINT, true, true},
    {"mono.mp3", "-a -b 64", MPG123_1_0, MPG123_M_MONO, false, true},
    {"mono_crc.mp3", "-a -b 64 -p", MPG123_1_0, MPG123_M_MONO, true, true},
    {"mpeg2.mp3", "--resample 22.05 -b 64", MPG123_2_0, MPG123_M_JOINT, false, true},
    {"mpeg2_mono_crc.mp3", "--resample 22.05 -a -b 32 -p", MPG123_2_0, MPG123_M_MONO, true, false},
    {"mpeg2_stereo_crc.mp3", "--resample 24 -m s -b 64 -p", MPG123_2_0, MPG123_M_STEREO, true,
     true},
    {"mpeg25.mp3", "--resample 11.025 -b 32", MPG123_2_5, MPG123_M_JOINT, false, true},
    {"mpeg25_crc.mp3", "--resample 8 -m s -b 24 -p", MPG123_2_5, MPG123_M_STEREO, true, true},
    {"joint.mp3", "-m j -b 128", MPG123_1_0, MPG123_M_JOINT, false, true},
    {"dual.mp3", "-m d -b 128", MPG123_1_0, MPG123_M_DUAL, false, true},
    {"dual_crc.mp3", "-m d -b 128 -p", MPG123_1_0, MPG123_M_DUAL, true, true},
    {"stereo.mp3", "-m s -b 128", MPG123_1_0, MPG123_M_STEREO, false, true},
};

// A song and where its audio frames lie: after lame's Info/Xing header frame, which the editor
// must not be given, to the end of the file.
struct Song {
  Kind kind;
  Bytes bytes;
  std::size_t audioStart = 0;

  std::span<std::uint8_t> audio() { return std::span(bytes).subspan(audioStart); }
};

class SideInfoSongs : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    s_songs = new std::vector<Song>;
    for (const Kind& kind : kKinds) {
      Song song{
          kind,
          readBytes(
              test_support::encodeTwoToneSong(s_dir->path(), 1.5, kind.flags, kind.name).string())};
      const std::optional<MpegFrameHeader> first = parseMpegFrameHeader(song.bytes);
      if (first && isInfoTagFrame(song.bytes, *first)) {
        song.audioStart = first->length;
      }
      s_songs->push_back(std::move(song));
    }
  }
  static void TearDownTestSuite() {
    delete s_songs;
    delete s_dir;
  }

  static const Song& song(const std::string& name) {
    for (const Song& song : *s_songs) {
      if (song.kind.name == name) return song;
    }
    throw std::logic_error("no song " + name);
  }

  static TempDir* s_dir;
  static std::vector<Song>* s_songs;
};

TempDir* SideInfoSongs::s_dir = nullptr;
std::vector<Song>* SideInfoSongs::s_songs = nullptr;

// Where the frames of a run of whole frames start.
std::vector<std::size_t> frameStarts(std::span<const std::uint8_t> run) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < run.size(); at += parseMpegFrameHeader(run.subspan(at))->length) {
    starts.push_back(at);
  }
  return starts;
}

// ---- What libmpg123 plays after a change -------------------------------------------------------

TEST_F(SideInfoSongs, LameMadeEachKindAsAsked) {
  for (Song& song : *s_songs) {
    SCOPED_TRACE(song.kind.name);
    EXPECT_EQ(song.audioStart > 0, song.kind.infoFrame);
    const Played played = play(song.bytes);
    EXPECT_EQ(played.errors, 0u);
    ASSERT_EQ(played.versions.size(), 1u);
    EXPECT_EQ(played.versions.begin()->first, song.kind.version);
    ASSERT_EQ(played.modes.size(), 1u);
    EXPECT_EQ(played.modes.begin()->first, song.kind.mode);
    if (song.kind.mode == MPG123_M_JOINT) {
      // Some frames as mid and side, some as left and right.
      EXPECT_GT(played.midSideFrames, played.frames / 4);
      EXPECT_LT(played.midSideFrames, played.frames * 3 / 4);
    }
    EXPECT_EQ(played.protectedFrames, song.kind.crc ? played.frames : 0u);
    EXPECT_EQ(played.wrongCrcs, 0u);
  }
}

// Compares what libmpg123 plays of `changed` with what it plays of `source` times `factor`,
// sample by sample, wherever that stays within full scale. Gives how many samples were compared.
std::size_t expectScaled(const Played& source, const Played& changed, double factor) {
  EXPECT_EQ(changed.errors, 0u);
  EXPECT_EQ(changed.rate, source.rate);
  EXPECT_EQ(changed.channels, source.channels);
  EXPECT_EQ(changed.samples.size(), source.samples.size());
  const std::size_t count = std::min(changed.samples.size(), source.samples.size());
  // The rounding of float sums, 100 dB below the song's peak: a granule off by one step would
  // be 16 dB off, a granule left out 100 % off.
  const double tolerance = 1e-5 * peakOf(source);
  std::size_t compared = 0;
  std::size_t wrong = 0;
  double worst = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double wanted = source.samples[i] * factor;
    if (std::fabs(wanted) > 1.0) continue;
    ++compared;
    const double error = std::fabs(changed.samples[i] - wanted);
    worst = std::max(worst, error);
    if (error > tolerance) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "worst difference " << worst;
  return compared;
}

TEST_F(SideInfoSongs, PlaysScaledByTwoToTheStepsOverFour) {
  const struct {
    const char* what;
    int steps;
    double factor;
  } cases[] = {
      {"four steps down halve every sample", -4, 0.5},
      {"two steps up scale by the square root of two", 2, std::sqrt(2.0)},
      {"four steps up double", 4, 2.0},
      {"eight steps down quarter", -8, 0.25},
  };
  for (Song& song : *s_songs) {
    SCOPED_TRACE(song.kind.name);
    const Played source = play(song.bytes);
    ASSERT_GT(peakOf(source), 0.1f) << "the song has sound to compare";
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Song changed = song;
      const GainChange change = changeRunGains(changed.audio(), c.steps);
      ASSERT_TRUE(change.done());
      EXPECT_EQ(change.frames, source.frames);
      EXPECT_EQ(change.granules, change.frames * (song.kind.version == MPG123_1_0 ? 2u : 1u));
      EXPECT_GT(expectScaled(source, play(changed.bytes), c.factor), source.samples.size() / 2);
    }
  }
}

// ---- Bytes ------------------------------------------------------------------------------------

TEST_F(SideInfoSongs, ChangesOnlyTheGainsAndTheCheckWord) {
  for (Song& song : *s_songs) {
    SCOPED_TRACE(song.kind.name);
    Song changed = song;
    ASSERT_TRUE(changeRunGains(changed.audio(), 3).done());
    // The headers, the Info frame, the audio data: all but the side information and check word
    // of each frame stays as it was, and each frame's side information changed.
    std::size_t framesChanged = 0;
    for (std::size_t at = song.audioStart; at < song.bytes.size();) {
      const MpegFrameHeader header = *parseMpegFrameHeader(std::span(song.bytes).subspan(at));
      const std::size_t length = header.length;
      const std::size_t sideEnd = at + (song.kind.crc ? 6 : 4) + sideInformationSize(header);
      EXPECT_TRUE(std::equal(song.bytes.begin() + at, song.bytes.begin() + at + 4,
                             changed.bytes.begin() + at));
      EXPECT_TRUE(std::equal(song.bytes.begin() + sideEnd, song.bytes.begin() + at + length,
                             changed.bytes.begin() + sideEnd));
      framesChanged += !std::equal(song.bytes.begin() + at, song.bytes.begin() + sideEnd,
                                   changed.bytes.begin() + at);
      at += length;
    }
    EXPECT_TRUE(std::equal(song.bytes.begin(), song.bytes.begin() + song.audioStart,
                           changed.bytes.begin()));
    EXPECT_GT(framesChanged, 0u);
  }
}

TEST_F(SideInfoSongs, ChangeAndItsOppositeGiveBackTheSameBytes) {
  // None of these takes a value of these songs past 0 or 255.
  for (const int steps : {1, 4, 13, -6, -60}) {
    for (Song& song : *s_songs) {
      SCOPED_TRACE(std::string(song.kind.name) + " by " + std::to_string(steps));
      Song changed = song;
      const GainChange there = changeRunGains(changed.audio(), steps);
      const GainChange back = changeRunGains(changed.audio(), -steps);
      ASSERT_TRUE(there.done() && back.done());
      EXPECT_EQ(there.clamped, 0u);
      EXPECT_EQ(back.clamped, 0u);
      EXPECT_EQ(changed.bytes, song.bytes);
    }
  }
}

// ---- Check words ------------------------------------------------------------------------------

TEST_F(SideInfoSongs, ProtectedFramesKeepARightCheckWord) {
  for (Song& song : *s_songs) {
    if (!song.kind.crc) continue;
    SCOPED_TRACE(song.kind.name);
    Song changed = song;
    // A different change for each granule, so that every frame's side information differs from
    // every other's.
    ASSERT_TRUE(changeRunGains(changed.audio(), [](const GranulePlace& place) {
                  return static_cast<int>(place.index % 11) - 5;
                }).done());
    ASSERT_NE(changed.bytes, song.bytes);
    const Played played = play(changed.bytes);
    EXPECT_EQ(played.errors, 0u);
    EXPECT_GT(played.protectedFrames, 0u);
    EXPECT_EQ(played.wrongCrcs, 0u);
    // Each frame's word, as the editor computes it, against the bitwise one.
    for (std::size_t at = song.audioStart; at < changed.bytes.size();) {
      const std::span<const std::uint8_t> frame = std::span(changed.bytes).subspan(at);
      const MpegFrameHeader header = *parseMpegFrameHeader(frame);
      Bytes covered = {frame[2], frame[3]};
      covered.insert(covered.end(), frame.begin() + 6,
                     frame.begin() + 6 + static_cast<std::ptrdiff_t>(sideInformationSize(header)));
      EXPECT_EQ(layer3FrameCrc(frame), bitwiseCrc(covered));
      EXPECT_EQ(readBigEndian16(frame.subspan(4)), bitwiseCrc(covered));
      at += header.length;
    }
  }
}

TEST(MpegAudioCrc, AgreesWithTheBitwiseCrc) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"nothing", {}},
      {"one byte", {0x00}},
      {"all ones", Bytes(34, 0xFF)},
      {"a pattern",
       [] {
         Bytes b(40);
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 5);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mpegAudioCrc(c.bytes), bitwiseCrc(c.bytes));
    // Going on from the CRC of a first part gives the CRC of the whole.
    const std::size_t half = c.bytes.size() / 2;
    EXPECT_EQ(mpegAudioCrc(std::span(c.bytes).subspan(half),
                           mpegAudioCrc(std::span(c.bytes).first(half))),
              bitwiseCrc(c.bytes));
  }
}

// ---- Granule by granule -----------------------------------------------------------------------

TEST_F(SideInfoSongs, EachGranuleTakesItsOwnSteps) {
  for (const char* name : {"cbr_crc.mp3", "mono.mp3", "mpeg2.mp3", "mpeg25_crc.mp3"}) {
    SCOPED_TRACE(name);
    Song changed = song(name);
    const std::vector<std::size_t> starts = frameStarts(changed.audio());
    const int granules = changed.kind.version == MPG123_1_0 ? 2 : 1;
    // The places the editor names, in order.
    std::vector<GranulePlace> places;
    ASSERT_TRUE(changeRunGains(changed.audio(), [&places](const GranulePlace& place) {
                  places.push_back(place);
                  return 0;
                }).done());
    ASSERT_EQ(places.size(), starts.size() * static_cast<std::size_t>(granules));
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].index, i);
      EXPECT_EQ(places[i].frame, i / static_cast<std::size_t>(granules));
      EXPECT_EQ(places[i].granule, static_cast<int>(i % static_cast<std::size_t>(granules)));
    }
    EXPECT_EQ(changed.bytes, song(name).bytes) << "no steps, no change";

    // Steps listed one for each granule: every channel of a granule moves by its granule's.
    std::vector<int> steps(places.size());
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = static_cast<int>(i % 7) - 3;
    const GainChange change = changeRunGains(changed.audio(), steps);
    ASSERT_TRUE(change.done());
    EXPECT_EQ(change.clamped, 0u);
    EXPECT_EQ(change.granules, static_cast<std::size_t>(std::count_if(
                                   steps.begin(), steps.end(), [](int s) { return s != 0; })));
    const std::span<const std::uint8_t> before =
        std::span(song(name).bytes).subspan(song(name).audioStart);
    for (std::size_t f = 0; f < starts.size(); ++f) {
      const GlobalGains was = *readGlobalGains(before.subspan(starts[f]));
      const GlobalGains now = *readGlobalGains(changed.audio().subspan(starts[f]));
      for (int g = 0; g < was.granules; ++g) {
        for (int c = 0; c < was.channels; ++c) {
          EXPECT_EQ(now.values[g][c] - was.values[g][c], steps[f * granules + g]);
        }
      }
    }
    const Played played = play(changed.bytes);
    EXPECT_EQ(played.errors, 0u);
    EXPECT_EQ(played.wrongCrcs, 0u);
  }
}

// ---- Values stopped at 0 and 255 --------------------------------------------------------------

// Where the global gains lie, in bits from the start of the side information: after
// main_data_begin (9 bits in MPEG-1, 8 in MPEG-2), the private bits (5 or 3 in MPEG-1, 1 or 2 in
// MPEG-2, mono or not) and in MPEG-1 the four scfsi bits of each channel, then part2_3_length (12)
// and big_values (9) of the granule and channel; each granule and channel takes 59 bits in
// MPEG-1, 63 in MPEG-2. In order: granule 0 channel 0, granule 0 channel 1, granule 1 ...
std::vector<std::size_t> gainBits(bool mpeg1, bool mono) {
  using Bits = std::vector<std::size_t>;
  if (mpeg1) return mono ? Bits{39, 98} : Bits{41, 100, 159, 218};
  return mono ? Bits{30} : Bits{31, 94};
}

void writeBits(std::span<std::uint8_t> bytes, std::size_t bit, int count, unsigned value) {
  for (int i = count - 1; i >= 0; --i, ++bit) {
    const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
    bytes[bit / 8] = static_cast<std::uint8_t>(((value >> i) & 1u) != 0 ? bytes[bit / 8] | mask
                                                                        : bytes[bit / 8] & ~mask);
  }
}

// A protected frame's check word as bitwiseCrc makes it, written into the frame.
void writeRightCrc(std::span<std::uint8_t> frame, std::size_t sideSize) {
  Bytes covered = {frame[2], frame[3]};
  covered.insert(covered.end(), frame.begin() + 6,
                 frame.begin() + 6 + static_cast<std::ptrdiff_t>(sideSize));
  const std::uint16_t crc = bitwiseCrc(covered);
  frame[4] = static_cast<std::uint8_t>(crc >> 8);
  frame[5] = static_cast<std::uint8_t>(crc);
}

TEST_F(SideInfoSongs, StopsAtZeroAndMaximumWithoutWrapping) {
  const struct {
    const char* what;
    const char* song;
    std::vector<unsigned> start;  // in the order of gainBits
    std::vector<int> steps;       // by granule
    std::vector<unsigned> wanted;
    std::size_t clamped;
  } cases[] = {
      {"down to below zero", "cbr_crc.mp3", {2, 200, 254, 100}, {-4, -4}, {0, 196, 250, 96}, 1},
      {"up to above the maximum", "cbr_crc.mp3", {2, 200, 254, 100}, {4, 4}, {6, 204, 255, 104}, 1},
      {"each granule its own way",
       "cbr_crc.mp3",
       {2, 200, 254, 100},
       {-4, 4},
       {0, 196, 255, 104},
       2},
      {"just to the ends", "cbr_crc.mp3", {2, 200, 254, 100}, {-2, 1}, {0, 198, 255, 101}, 0},
      {"already at the ends", "cbr_crc.mp3", {0, 255, 255, 0}, {-1, 1}, {0, 254, 255, 1}, 2},
      // Steps down to the quietest ask for 0 and are not clamped to it; the way up is.
      {"as far as an int goes",
       "cbr_crc.mp3",
       {2, 200, 254, 100},
       {INT_MIN, INT_MAX},
       {0, 0, 255, 255},
       2},
      {"the quietest", "cbr_crc.mp3", {2, 200, 254, 100}, {kQuietestSteps, -3}, {0, 0, 251, 97}, 0},
      {"mono, MPEG-1", "mono_crc.mp3", {3, 250}, {-5, 6}, {0, 255}, 2},
      {"two channels, MPEG-2", "mpeg2_stereo_crc.mp3", {1, 255}, {3}, {4, 255}, 1},
      {"two channels, MPEG-2.5", "mpeg25_crc.mp3", {252, 2}, {-3}, {249, 0}, 1},
      {"mono, MPEG-2", "mpeg2_mono_crc.mp3", {0}, {-1}, {0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Song& source = song(c.song);
    const std::span<const std::uint8_t> audio = std::span(source.bytes).subspan(source.audioStart);
    // The tenth frame, its gains set to `start` by hand with a right check word (every song here
    // has them).
    const std::size_t at = frameStarts(audio)[10];
    const MpegFrameHeader header = *parseMpegFrameHeader(audio.subspan(at));
    Bytes frame(audio.begin() + static_cast<std::ptrdiff_t>(at),
                audio.begin() + static_cast<std::ptrdiff_t>(at + header.length));
    const std::vector<std::size_t> bits = gainBits(header.version == 3, header.mono);
    ASSERT_EQ(bits.size(), c.start.size());
    const std::span<std::uint8_t> side = std::span(frame).subspan(6);
    for (std::size_t i = 0; i < bits.size(); ++i) writeBits(side, bits[i], 8, c.start[i]);
    writeRightCrc(frame, sideInformationSize(header));
    Bytes wanted = frame;
    for (std::size_t i = 0; i < bits.size(); ++i) {
      writeBits(std::span(wanted).subspan(6), bits[i], 8, c.wanted[i]);
    }
    writeRightCrc(wanted, sideInformationSize(header));

    const GlobalGains read = *readGlobalGains(frame);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      EXPECT_EQ(read.values[i / read.channels][i % read.channels], c.start[i]);
    }
    const GainChange change = changeRunGains(frame, c.steps);
    ASSERT_TRUE(change.done());
    EXPECT_EQ(change.frames, 1u);
    EXPECT_EQ(change.clamped, c.clamped);
    // Nothing but the gains and the check word changed.
    EXPECT_EQ(frame, wanted);
  }
}

// ---- Check words ------------------------------------------------------------------------------

TEST_F(SideInfoSongs, AWrongCheckWordStaysWrongByAsMuch) {
  Song changed = song("cbr_crc.mp3");
  const std::vector<std::size_t> starts = frameStarts(changed.audio());
  const std::span<std::uint8_t> frame = changed.audio().subspan(starts[5]);
  frame[4] ^= 0x12;
  frame[5] ^= 0x34;
  ASSERT_TRUE(changeRunGains(changed.audio(), -3).done());
  for (std::size_t f = 0; f < starts.size(); ++f) {
    const std::span<const std::uint8_t> now = changed.audio().subspan(starts[f]);
    EXPECT_EQ(readBigEndian16(now.subspan(4)) ^ *layer3FrameCrc(now), f == 5 ? 0x1234u : 0u);
  }
}

// ---- Frames and runs left as they were
// -------------------------------------------------------------------

TEST_F(SideInfoSongs, FramesWantTheirWholeSideInformation) {
  const Song& stereo = song("cbr_crc.mp3");
  const Bytes frame(stereo.bytes.begin() + static_cast<std::ptrdiff_t>(stereo.audioStart),
                    stereo.bytes.begin() + static_cast<std::ptrdiff_t>(stereo.audioStart) + 200);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a Layer II frame header", {0xFF, 0xFD, 0xA0, 0x04, 0x12, 0x34, 0x56}},
      {"side information cut short by a byte", Bytes(frame.begin(), frame.begin() + 37)},
      {"a header alone", Bytes(frame.begin(), frame.begin() + 4)},
      {"less than a header", Bytes(frame.begin(), frame.begin() + 3)},
      {"no header", Bytes(64, 0x55)},
  };
  ASSERT_TRUE(readGlobalGains(Bytes(frame.begin(), frame.begin() + 38)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.bytes;
    EXPECT_FALSE(readGlobalGains(bytes));
    EXPECT_FALSE(layer3FrameCrc(bytes));
    EXPECT_FALSE(changeGlobalGains(bytes, {-3, -3}));
    EXPECT_EQ(bytes, c.bytes);
  }
}

// A Layer II song that twolame makes of a second of a tone.
Bytes twolameSong(const TempDir& dir) {
  const std::string pcm = dir.file("layer2.raw");
  {
    std::ofstream out(pcm, std::ios::binary);
    for (int i = 0; i < 44100; ++i) {
      const auto v = static_cast<std::int16_t>(6000 * std::sin(i * 0.05));
      out.write(reinterpret_cast<const char*>(&v), sizeof v);
      out.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  const std::string mp2 = dir.file("layer2.mp2");
  const std::string command =
      "twolame --quiet -r -s 44100 -N 2 -b 192 '" + pcm + "' '" + mp2 + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return readBytes(mp2);
}

TEST_F(SideInfoSongs, RefusesRunsThatAreNotWholeLayer3Frames) {
  const Song& source = song("joint.mp3");
  const Bytes audio(source.bytes.begin() + static_cast<std::ptrdiff_t>(source.audioStart),
                    source.bytes.end());
  const std::vector<std::size_t> starts = frameStarts(audio);
  const std::size_t last = starts.back();
  const Bytes layer2 = twolameSong(*s_dir);
  ASSERT_GT(layer2.size(), 1000u);
  Bytes garbage(3000);
  for (std::size_t i = 0; i < garbage.size(); ++i) {
    garbage[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  }
  const auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto freeFormat = [&] {
    Bytes b = audio;
    b[starts[20] + 2] &= 0x0F;  // bitrate index 0
    return b;
  }();

  const struct {
    const char* what;
    Bytes run;
    GainRefusal refusal;
    std::size_t at;
    std::size_t granules = 0;  // for a list of steps: how many it has; 0 for a step for all
  } cases[] = {
      {"a Layer II song", layer2, GainRefusal::kNotLayer3, 0},
      {"a Layer II frame after the Layer III ones", join(audio, layer2), GainRefusal::kNotLayer3,
       audio.size()},
      {"a frame cut short", Bytes(audio.begin(), audio.end() - 100), GainRefusal::kTruncated, last},
      {"a header cut short", join(audio, Bytes(audio.begin(), audio.begin() + 3)),
       GainRefusal::kTruncated, audio.size()},
      {"a frame of free bitrate", freeFormat, GainRefusal::kFreeFormat, starts[20]},
      {"garbage", garbage, GainRefusal::kNotAFrame, 0},
      {"garbage after the frames", join(audio, garbage), GainRefusal::kNotAFrame, audio.size()},
      {"garbage between frames",
       join(join(Bytes(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(starts[7])),
                 Bytes{0x00, 0x00}),
            Bytes(audio.begin() + static_cast<std::ptrdiff_t>(starts[7]), audio.end())),
       GainRefusal::kNotAFrame, starts[7]},
      {"a step too few", audio, GainRefusal::kStepsNotMatching, 0, 2 * starts.size() - 1},
      {"a step too many", audio, GainRefusal::kStepsNotMatching, 0, 2 * starts.size() + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes run = c.run;
    const GainChange change = c.granules == 0
                                  ? changeRunGains(run, -2)
                                  : changeRunGains(run, std::vector<int>(c.granules, -2));
    EXPECT_FALSE(change.done());
    EXPECT_EQ(change.refusal, c.refusal);
    EXPECT_EQ(change.refusedAt, c.at);
    EXPECT_EQ(change.frames, 0u);
    EXPECT_EQ(change.granules, 0u);
    EXPECT_EQ(change.clamped, 0u);
    EXPECT_EQ(run, c.run) << "nothing changed";
  }
  // The same run, whole, is taken; nothing at all is a run of no frames.
  Bytes whole = audio;
  EXPECT_TRUE(changeRunGains(whole, -2).done());
  EXPECT_NE(whole, audio);
  const GainChange none = changeRunGains(std::span<std::uint8_t>(), -2);
  EXPECT_TRUE(none.done());
  EXPECT_EQ(none.frames, 0u);
}

}  // namespace
}  // namespace velkaro
