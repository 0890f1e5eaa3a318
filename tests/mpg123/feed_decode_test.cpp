// libmpg123 decodes the fixtures to float through the feed API, as the core reads a song's head
// and tail from bytes it holds: the same rate, channels and gapless sample count on both
// platforms, with the sound in it, whichever of its decoders this processor can run (the x86-64
// ones are assembly, written for each platform's calling convention).
#include <mpg123.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Decoded {
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  std::size_t samples = 0;  // per channel
  float peak = 0;
};

// Feeds the song in pieces smaller than a frame, so that the decoder asks for more mid-frame.
Decoded decodeByFeeding(const std::vector<unsigned char>& song, const char* decoder) {
  int error = MPG123_OK;
  mpg123_handle* h = mpg123_new(decoder, &error);
  EXPECT_NE(h, nullptr) << mpg123_plain_strerror(error);
  Decoded out;
  if (h == nullptr) return out;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  mpg123_format_none(h);
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (std::size_t i = 0; i < rateCount; ++i) {
    mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  }
  EXPECT_EQ(mpg123_open_feed(h), MPG123_OK) << mpg123_strerror(h);

  constexpr std::size_t piece = 300;
  for (std::size_t at = 0; at < song.size(); at += piece) {
    const std::size_t size = std::min(piece, song.size() - at);
    EXPECT_EQ(mpg123_feed(h, song.data() + at, size), MPG123_OK) << mpg123_strerror(h);
    for (;;) {
      off_t frame = 0;
      unsigned char* audio = nullptr;
      std::size_t bytes = 0;
      const int rc = mpg123_decode_frame(h, &frame, &audio, &bytes);
      if (rc == MPG123_NEED_MORE) break;
      if (rc == MPG123_NEW_FORMAT) {
        mpg123_getformat(h, &out.rate, &out.channels, &out.encoding);
        continue;
      }
      if (rc != MPG123_OK) {
        ADD_FAILURE() << "decoding frame " << frame << ": " << mpg123_strerror(h);
        mpg123_delete(h);
        return out;
      }
      const auto* samples = reinterpret_cast<const float*>(audio);
      const std::size_t count = bytes / sizeof(float);
      for (std::size_t s = 0; s < count; ++s) out.peak = std::max(out.peak, std::fabs(samples[s]));
      if (out.channels > 0) out.samples += count / static_cast<std::size_t>(out.channels);
    }
  }
  mpg123_delete(h);
  return out;
}

// The song behind an ID3v2.3 tag with the frames players and taggers add, whose descriptions
// libmpg123 compares with the names of loudness values: a comment as iTunes writes one and a
// ReplayGain value.
std::vector<unsigned char> behindCommentTag(const std::vector<unsigned char>& song) {
  std::vector<unsigned char> frames;
  const auto frame = [&frames](const char* id, const std::string& data) {
    frames.insert(frames.end(), id, id + 4);
    const std::size_t size = data.size();
    for (int shift = 24; shift >= 0; shift -= 8) frames.push_back((size >> shift) & 0xFF);
    frames.insert(frames.end(), {0, 0});
    frames.insert(frames.end(), data.begin(), data.end());
  };
  using namespace std::string_literals;
  frame("COMM", "\0eng"s + "iTunNORM\0"s + " 00000310 00000310");
  frame("TXXX", "\0"s + "replaygain_track_gain\0"s + "-6.20 dB");
  std::vector<unsigned char> tagged{'I', 'D', '3', 3, 0, 0};
  for (int shift = 21; shift >= 0; shift -= 7) tagged.push_back((frames.size() >> shift) & 0x7F);
  tagged.insert(tagged.end(), frames.begin(), frames.end());
  tagged.insert(tagged.end(), song.begin(), song.end());
  return tagged;
}

TEST(FeedDecode, FixturesDecodeToFloatWithTheirGaplessLength) {
  ASSERT_EQ(mpg123_init(), MPG123_OK);
  std::vector<std::string> decoders;
  for (const char* const* name = mpg123_supported_decoders(); *name != nullptr; ++name) {
    decoders.emplace_back(*name);
  }
#if defined(__x86_64__)
  // Both builds carry the x86-64 decoders, which every x86-64 processor runs, beside AVX.
  EXPECT_NE(std::find(decoders.begin(), decoders.end(), "x86-64"), decoders.end());
#endif
  // The sample counts are those tests/fixtures/make_mp3_fixtures.sh encoded; the LAME tag of
  // each names the encoder delay and padding that gapless decoding drops.
  const struct {
    const char* name;
    bool commentTag;
    long rate;
    std::size_t samples;
  } songs[] = {
      {"cbr_info.mp3", false, 32000, 80000},      // MPEG-1 Layer III, CBR
      {"vbr_xing.mp3", false, 22050, 39690},      // MPEG-2, VBR with a Xing header
      {"id3v2_tagged.mp3", false, 48000, 48000},  // behind a title and artist tag
      {"cbr_info.mp3", true, 32000, 80000},
  };
  for (const auto& song : songs) {
    SCOPED_TRACE(std::string(song.name) + (song.commentTag ? " behind a comment tag" : ""));
    std::ifstream in(std::string(VELKARO_FIXTURE_DIR) + "/" + song.name, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open the fixture";
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    if (song.commentTag) bytes = behindCommentTag(bytes);
    for (const std::string& decoder : decoders) {
      SCOPED_TRACE(decoder);
      const Decoded decoded = decodeByFeeding(bytes, decoder.c_str());
      EXPECT_EQ(decoded.rate, song.rate);
      EXPECT_EQ(decoded.channels, 1);
      EXPECT_EQ(decoded.encoding, MPG123_ENC_FLOAT_32);
      EXPECT_EQ(decoded.samples, song.samples);
      // The fixtures' tone peaks at about a fifth of full scale: sound, not silence or noise.
      EXPECT_GT(decoded.peak, 0.15f);
      EXPECT_LT(decoded.peak, 0.35f);
    }
  }
}

}  // namespace
