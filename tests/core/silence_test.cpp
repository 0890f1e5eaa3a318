/*
 * Tests silence detection at two levels. findAudioEdge is fed synthetic per-sample magnitudes,
 * built by chaining Magnitudes stretches, and is checked for the threshold it picks and for
 * landing within a few milliseconds of where the audio starts. Then planCut and judgeCut run on
 * two fixture songs through a fake file system and Mp3SongMeter. Those tests check how many
 * samples each end drops, how kept silence shrinks the drop, how silence at one end mixes with
 * seconds at the other, and that an all-silent song gives no pieces.
 */
#include "core/silence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/song_cut.h"
#include "core/song_meter.h"
#include "tests/support/fakes.h"

namespace velkaro {
namespace {

constexpr int kRate = 44100;

// Rounds to the nearest sample, so 0.002 s is 88 samples and 0.010 s is 441.
std::int64_t samplesOf(double seconds) { return std::llround(seconds * kRate); }
double amplitudeOf(double db) { return std::pow(10.0, db / 20); }

// Each sample's largest magnitude over the channels, built a stretch at a time.
class Magnitudes {
 public:
  Magnitudes& silence(double seconds) {
    // Appends zeros; one second adds 44100 values.
    values.resize(values.size() + static_cast<std::size_t>(samplesOf(seconds)), 0.0F);
    return *this;
  }
  // A tone of this RMS level; a level given for `noiseDb` lies under it as white noise.
  Magnitudes& tone(double seconds, double rmsDb, std::optional<double> noiseDb = std::nullopt) {
    // A sine's RMS is its peak over √2, so an RMS of -20 dB (0.1) needs a peak of about 0.1414.
    const double peak = std::sqrt(2.0) * amplitudeOf(rmsDb);
    return add(
        seconds,
        [&](std::int64_t i) { return peak * std::sin(2 * std::numbers::pi * 523.25 * i / kRate); },
        noiseDb);
  }
  Magnitudes& noise(double seconds, double rmsDb) {
    // The signal is zero, so each value is the magnitude of a Gaussian sample whose standard
    // deviation is the given level.
    return add(seconds, [](std::int64_t) { return 0.0; }, rmsDb);
  }
  // A linear fade from nothing up to a tone of this level.
  Magnitudes& fadeIn(double seconds, double rmsDb) {
    const std::int64_t length = samplesOf(seconds);
    return add(seconds, [&](std::int64_t i) {
      // The gain climbs from 0 at the first sample to just under 1 at the last; halfway through a
      // 4 s fade, the peak is half the full tone's.
      return static_cast<double>(i) / static_cast<double>(length) * std::sqrt(2.0) *
             amplitudeOf(rmsDb) * std::sin(2 * std::numbers::pi * 523.25 * i / kRate);
    }, std::nullopt);
  }

  std::vector<float> values;

 private:
  template <class Signal>
  Magnitudes& add(double seconds, Signal signal, std::optional<double> noiseDb) {
    // The standard deviation is the noise's RMS level; with no level, the distribution is built
    // but never drawn from.
    std::normal_distribution<double> gauss(0.0, noiseDb ? amplitudeOf(*noiseDb) : 0.0);
    for (std::int64_t i = 0; i < samplesOf(seconds); ++i) {
      const double noise = noiseDb ? gauss(m_random) : 0.0;
      // Stored as magnitudes because findAudioEdge works on each sample's largest magnitude over
      // the channels.
      values.push_back(static_cast<float>(std::abs(signal(i) + noise)));
    }
    return *this;
  }
  // A fixed seed keeps the noise, and so the expected thresholds, the same on every run.
  std::mt19937 m_random{7};
};

// Where the audio is found, against where it starts: never more than 2 ms into it, never more
// than 10 ms of silence before it.
TEST(FindAudioEdge, LandsWhereTheAudioStarts) {
  struct Case {
    const char* name;
    Magnitudes magnitudes;
    std::optional<double> belowDb;
    std::optional<double> startsAt;  // seconds; none where all of it is silence
    // The range the chosen threshold must fall in: -90 after digital silence, -96 when audio
    // starts at once, about 10 dB above a noise floor, and the user's value when one is given.
    double thresholdFrom, thresholdTo;
  };
  const Case cases[] = {
      {"digital silence, then music", Magnitudes().silence(1).tone(1, -20), {}, 1.0, -90, -90},
      {"a quiet intro after digital silence is audio", Magnitudes().silence(2.5).tone(1, -54),
       {}, 2.5, -90, -90},
      {"a noise floor of -50 dB", Magnitudes().noise(1, -50).tone(1, -20, -50), {}, 1.0, -41, -39},
      {"a noise floor of -60 dB", Magnitudes().noise(1, -60).tone(1, -20, -60), {}, 1.0, -51, -49},
      {"a fade from nothing, with no silence before it", Magnitudes().fadeIn(4, -6), {}, 0.0, -96,
       -96},
      {"a fade after silence", Magnitudes().silence(1).fadeIn(4, -6), {}, 1.0, -90, -90},
      {"the codec's pre-echo before an abrupt start",
       Magnitudes().silence(1).tone(0.012, -70).tone(1, -10), {}, 1.012, -90, -90},
      {"music from the first sample", Magnitudes().tone(2, -20), {}, 0.0, -96, -96},
      {"a steady quiet passage is no floor", Magnitudes().tone(0.5, -35).tone(1, -10), {}, 0.0,
       -96, -96},
      {"all silence", Magnitudes().silence(3), {}, {}, -90, -90},
      {"the user's threshold: the noise is audio", Magnitudes().noise(1, -50).tone(1, -20, -50),
       -70.0, 0.0, -70, -70},
      {"the user's threshold: the intro is silence",
       Magnitudes().silence(1).tone(1, -54).tone(1, -20), -40.0, 2.0, -40, -40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioEdge edge = findAudioEdge(c.magnitudes.values, kRate, c.belowDb);
    // The threshold may miss its range by at most 0.05 dB either way.
    EXPECT_GE(edge.thresholdDb, c.thresholdFrom - 0.05);
    EXPECT_LE(edge.thresholdDb, c.thresholdTo + 0.05);
    ASSERT_EQ(edge.at.has_value(), c.startsAt.has_value());
    if (!c.startsAt) continue;
    const std::int64_t starts = samplesOf(*c.startsAt);
    // The edge may be up to 88 samples late and 441 early. In the pre-echo case, this means the
    // -70 dB blip starting at 1.0 s cannot be taken as the start, since the expected start is
    // 1.012 s.
    EXPECT_LE(*edge.at, starts + samplesOf(0.002));
    EXPECT_GE(*edge.at, starts - samplesOf(0.010));
  }
}

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(VELKARO_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Both ends trimmed at their silence and none by seconds, keeping keepSeconds of silence at each
// end.
TrimSeconds silenceAtBothEnds(double keepSeconds) {
  TrimSeconds seconds = readTrimSeconds("0", "0");
  seconds.silence.head = true;
  seconds.silence.tail = true;
  seconds.silence.keepSeconds = keepSeconds;
  return seconds;
}

// A real song, decoded with libmpg123: 22.05 kHz mono, digital silence before sample 13230 and
// after sample 39689, the samples between a tone that starts from zero.
class SongSilence : public ::testing::Test {
 protected:
  SongSilence() {
    files.files["/m/edges.mp3"] = fixture("silence_edges.mp3");
    files.files["/m/silent.mp3"] = fixture("silence_only.mp3");
  }
  // Measures the song first because planCut works from the meter's measure.
  CutPlan plan(const std::string& path, const TrimSeconds& seconds) {
    return planCut(meter.measure(path), seconds, files, path);
  }
  fake::FakeFileSystem files;
  Mp3SongMeter meter{files};
};

TEST_F(SongSilence, CutsWhereTheAudioStartsAndEnds) {
  const CutPlan cut = plan("/m/edges.mp3", silenceAtBothEnds(0));
  ASSERT_EQ(judgeCut(cut, silenceAtBothEnds(0)), CutVerdict::Cut);
  ASSERT_TRUE(cut.samples && cut.headSilence && cut.tailSilence);
  // The tone's first sample is 0; its second is the first that sounds.
  EXPECT_EQ(cut.samples->first, 13231);
  EXPECT_EQ(cut.samples->last, 39689);
  EXPECT_EQ(cut.headSilence->dropped, 13231);
  // Of 57330 samples, those after 39689 are dropped: 57330 - 39690 = 17640.
  EXPECT_EQ(cut.tailSilence->dropped, 57330 - 39690);
  EXPECT_DOUBLE_EQ(cut.headSilence->thresholdDb, -90);
}

TEST_F(SongSilence, KeepsTheSilenceAskedFor) {
  struct Case {
    const char* name;
    double keep;
    std::int64_t headDropped, tailDropped;
  };
  const Case cases[] = {
      // A quarter second is 5512.5 samples, rounded up.
      {"a quarter second", 0.25, 13231 - 5513, 17640 - 5513},
      {"more than the tail has", 0.7, 13231 - 15435, 17640 - 15435},
      {"more than either end has", 1.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CutPlan cut = plan("/m/edges.mp3", silenceAtBothEnds(c.keep));
    ASSERT_EQ(judgeCut(cut, silenceAtBothEnds(c.keep)), CutVerdict::Cut);
    // A negative difference means the kept silence is more than that end has, so nothing is
    // dropped.
    EXPECT_EQ(cut.headSilence->dropped, std::max<std::int64_t>(0, c.headDropped));
    EXPECT_EQ(cut.tailSilence->dropped, std::max<std::int64_t>(0, c.tailDropped));
    EXPECT_EQ(cut.samples->first, cut.headSilence->dropped);
    // The last kept sample is counted back from the final index, 57329.
    EXPECT_EQ(cut.samples->last, 57330 - 1 - cut.tailSilence->dropped);
  }
}

TEST_F(SongSilence, OneEndAtItsSilenceTheOtherBySeconds) {
  TrimSeconds seconds = readTrimSeconds("0", "0.5");
  seconds.silence.head = true;
  seconds.silence.keepSeconds = 0;
  const CutPlan cut = plan("/m/edges.mp3", seconds);
  ASSERT_EQ(judgeCut(cut, seconds), CutVerdict::Cut);
  EXPECT_EQ(cut.samples->first, 13231);
  // Half a second at 22.05 kHz is 11025 samples, so the last kept sample is 57330 - 11025 - 1 =
  // 46304; with the tail trimmed by seconds, no tail silence is reported.
  EXPECT_EQ(cut.samples->last, 57330 - 11025 - 1);
  EXPECT_FALSE(cut.tailSilence);
}

TEST_F(SongSilence, ASilentSongIsNotCut) {
  // Silence at the head or at the tail alone is enough to judge the whole song silent and give no
  // pieces.
  for (const bool head : {true, false}) {
    SCOPED_TRACE(head ? "head" : "tail alone");
    TrimSeconds seconds = silenceAtBothEnds(0.25);
    seconds.silence.head = head;
    const CutPlan cut = plan("/m/silent.mp3", seconds);
    EXPECT_EQ(judgeCut(cut, seconds), CutVerdict::AllSilence);
    EXPECT_EQ(problemOf(judgeCut(cut, seconds)), CutProblem::AllSilence);
    EXPECT_TRUE(cut.pieces.empty());
  }
}

}  // namespace
}  // namespace velkaro
