#include "core/silence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/edge_decoder.h"
#include "mp3/cut_layout.h"
#include "mp3/timeline.h"

namespace velkaro {

namespace {

// An end that starts with digital silence, or with no steady floor at all, is searched by level
// alone. The floor is measured over the first 100 ms at the end, in windows of 20 ms: a floor of
// noise or hum is steady there, while a fade or the music itself changes from window to window.
constexpr double kFloorWindowSeconds = 0.020;
constexpr std::size_t kFloorWindows = 5;
constexpr double kSteadyDb = 6;
// Anything louder than this at an end is sound, not a floor: a quiet passage of music, say.
constexpr double kLoudestFloorDb = -40;
// Audio stands this far above the floor.
constexpr double kAboveFloorDb = 10;
// Where an end has no steady floor below kLoudestFloorDb, only what is quieter than the last bit
// of 16-bit audio counts as silence: digital silence, never the last of a fade or a quiet intro.
constexpr double kNearDigitalSilenceDb = -96;
// Levels are counted down to here; digital silence is "this quiet".
constexpr double kQuietestLevelDb = -100;
// Audio is found in windows of 1 ms, then to the sample within them.
constexpr double kEdgeWindowSeconds = 0.001;
// The window of a Layer III granule, two granules long: the stretch over which the codec smears
// an abrupt edge.
constexpr std::size_t kSmearSpan = 1152;
// A smear is this far below the audio that follows it within that window.
constexpr double kSmearDb = 30;

// An end that starts with a floor of noise or hum is searched against what that floor does. Its
// level is measured in blocks of 1 ms, over 100 ms from 10 ms into the end (where the high-pass
// filter below has settled), in windows of 10 ms: long enough for hum to be steady.
constexpr std::size_t kSettleBlocks = 10;
constexpr std::size_t kNoiseFloorBlocks = 100;
constexpr std::size_t kNoiseWindowBlocks = 10;
// A floor is steady: its 10 ms windows, the loudest and the quietest set aside, lie within this.
constexpr double kNoiseSpreadDb = 6;
// A floor quieter than this is digital silence, as far as 16-bit audio goes.
constexpr double kDigitalFloorDb = -90;
// The floor's loud moments: the level its windows of 5 ms exceed one time in twenty.
constexpr std::size_t kMomentBlocks = 5;
constexpr double kLoudMoments = 0.95;
// Sound rises this far above those moments, and kAboveFloorDb above the floor's level...
constexpr double kAboveMomentsDb = 6;
// ...and stays there: in at least 15 of the 20 windows of 5 ms that start from 5 to 25 ms after
// it rose. A click, a crackle or a tick of the floor is over sooner, and the codec's smear of it
// too.
constexpr std::size_t kStayAfter = 5;
constexpr std::size_t kStayWindows = 20;
constexpr std::size_t kStayAbove = 15;
// An abrupt edge: where the level leaps by 20 dB within 3 ms, before it comes within 10 dB of the
// loudest of the codec's granule window, what lies before the leap is the floor and the codec's
// smear of the edge (pre-echo before music, ringing after it), not sound: where all of it lies
// 30 dB or more under that loudest, or where the leap is from the floor within a few ms of where
// the sound rose out of it. (A beat of music that rises again out of a dip does neither.)
constexpr double kLeapDb = 20;
constexpr std::size_t kLeapBlocks = 3;
constexpr std::size_t kLeapNearBlocks = 3;
// From where sound is certain, its start is where it rises out of the floor, going back at most
// 4 s (a quiet intro is sound too): the last of 7 blocks in a row whose level over 7 ms is
// within kRiseDb of the floor's (a shorter dip is a beat of the music), or, where the floor is much
// louder below the frequencies searched, kUnderFloorDb below that floor's level heard over the
// whole band.
constexpr double kRiseDb = 1.5;
constexpr double kUnderFloorDb = 6;
constexpr std::size_t kQuietBlocks = 7;
constexpr std::size_t kNearBlocks = 7;
constexpr std::size_t kWalkBackBlocks = 4000;
// The floor's level over the whole band leaves out the last 100 ms before sound is certain.
constexpr std::size_t kRecentBlocks = 100;
// A gradual edge's first sounds lie under the floor, where no level shows them: so much more is
// kept before where it rises out of it.
constexpr std::size_t kGradualBlocks = 4;
// Noise that rumbles (brown noise, tape and room noise, hum) holds most of its power low, where
// music holds little: above this frequency such a floor lies far below the music. The whole band
// is searched too where the floor is no more than this louder there: a floor of white noise.
constexpr double kHighPassHz = 200;
constexpr double kRumbleDb = 1;
// No block of the floor weighs more in its level than one this far above its first level.
constexpr double kOutlierDb = 15;

double meanSquare(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (const float sample : samples) sum += static_cast<double>(sample) * sample;
  return sum / static_cast<double>(samples.size());
}

double levelDb(double power) {
  return power > 0 ? std::max(10 * std::log10(power), kQuietestLevelDb) : kQuietestLevelDb;
}

std::size_t windowOf(double seconds, int sampleRate) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(seconds * sampleRate)));
}

// The threshold an end's own level gives, where it has no noise floor: 10 dB above the noise the
// end starts with, where that noise is steady and quiet; else the level of near digital silence.
double automaticThreshold(std::span<const float> magnitudes, int sampleRate) {
  const std::size_t window = windowOf(kFloorWindowSeconds, sampleRate);
  const std::size_t windows = std::min(kFloorWindows, magnitudes.size() / window);
  if (windows < kFloorWindows) return kNearDigitalSilenceDb;
  std::vector<double> levels;
  for (std::size_t i = 0; i < windows; ++i) {
    levels.push_back(levelDb(meanSquare(magnitudes.subspan(i * window, window))));
  }
  std::sort(levels.begin(), levels.end());
  const double floor = levels[levels.size() / 2];
  if (levels.back() - levels.front() > kSteadyDb || floor > kLoudestFloorDb) {
    return kNearDigitalSilenceDb;
  }
  return std::max(floor + kAboveFloorDb, kNearDigitalSilenceDb);
}

// The first sample of audio by level alone: the first window of 1 ms louder than `thresholdDb`,
// then to the sample, past the codec's smear of an abrupt edge.
std::optional<std::int64_t> edgeByLevel(std::span<const float> magnitudes, int sampleRate,
                                        double thresholdDb) {
  const std::size_t window = windowOf(kEdgeWindowSeconds, sampleRate);
  const auto level = [&](std::size_t at) {
    return levelDb(meanSquare(magnitudes.subspan(at, std::min(window, magnitudes.size() - at))));
  };
  // The first sample at or after `from` louder than `db`; one exists where the window at `from`
  // is louder than that.
  const auto firstLouder = [&](std::size_t from, double db) {
    const double limit = std::pow(10.0, db / 20);
    while (from + 1 < magnitudes.size() && magnitudes[from] <= limit) ++from;
    return from;
  };
  std::size_t at = 0;
  while (at < magnitudes.size() && level(at) <= thresholdDb) at += window;
  if (at >= magnitudes.size()) return std::nullopt;
  // The audio may have begun more quietly in the window before.
  at = firstLouder(at >= window ? at - window : 0, thresholdDb);
  // An abrupt edge smears over the granule window of the codec it lies in: a faint pre-echo
  // before the music, ringing after it. Where the audio within such a window rises far above
  // what was found, the edge is where it comes within reach of its loudest.
  for (;;) {
    const std::size_t reach = std::min(magnitudes.size(), at + kSmearSpan);
    double loudest = kQuietestLevelDb;
    for (std::size_t i = at; i < reach; i += window) loudest = std::max(loudest, level(i));
    if (loudest - level(at) < kSmearDb) break;
    std::size_t next = at;
    while (level(next) < loudest - kSmearDb) next += window;
    at = firstLouder(next, loudest - kSmearDb);
  }
  return static_cast<std::int64_t>(at);
}

// The power of each whole block of `magnitudes`.
std::vector<double> blockPowers(std::span<const float> magnitudes, std::size_t block) {
  std::vector<double> powers(magnitudes.size() / block);
  for (std::size_t b = 0; b < powers.size(); ++b) {
    powers[b] = meanSquare(magnitudes.subspan(b * block, block));
  }
  return powers;
}

double windowDb(const std::vector<double>& powers, std::size_t first, std::size_t blocks) {
  double sum = 0;
  for (std::size_t b = first; b < first + blocks; ++b) sum += powers[b];
  return levelDb(sum / static_cast<double>(blocks));
}

// A floor of noise or hum, as one view of an end shows it.
struct NoiseFloor {
  double levelDb = kQuietestLevelDb;
  double thresholdDb = kQuietestLevelDb;
  bool steady = false;
};

// The floor at the start of `magnitudes`, which holds kSettleBlocks + kNoiseFloorBlocks blocks.
NoiseFloor measureFloor(std::span<const float> magnitudes, std::size_t block) {
  const std::vector<double> powers =
      blockPowers(magnitudes.first((kSettleBlocks + kNoiseFloorBlocks) * block), block);
  NoiseFloor floor;
  std::vector<double> levels;
  for (std::size_t b = kSettleBlocks; b + kNoiseWindowBlocks <= powers.size();
       b += kNoiseWindowBlocks) {
    levels.push_back(windowDb(powers, b, kNoiseWindowBlocks));
  }
  std::sort(levels.begin(), levels.end());
  floor.levelDb = levels[levels.size() / 2];
  floor.steady =
      levels[levels.size() - 2] - levels[1] <= kNoiseSpreadDb && floor.levelDb <= kLoudestFloorDb;
  std::vector<double> moments;
  for (std::size_t b = kSettleBlocks; b + kMomentBlocks <= powers.size(); ++b) {
    moments.push_back(windowDb(powers, b, kMomentBlocks));
  }
  std::sort(moments.begin(), moments.end());
  const double loud =
      moments[static_cast<std::size_t>(kLoudMoments * static_cast<double>(moments.size() - 1))];
  floor.thresholdDb = std::max(loud + kAboveMomentsDb, floor.levelDb + kAboveFloorDb);
  return floor;
}

// The floor heard over the whole band, as one level: its power averaged over every block of 1 ms
// searched so far and found to be floor, each block's power taken at most kOutlierDb over the
// floor's first level, so that a click weighs no more than a loud moment.
class WholeFloor {
 public:
  explicit WholeFloor(double firstDb) : m_cap(std::pow(10.0, (firstDb + kOutlierDb) / 10)) {}

  void add(std::span<const double> powers) {
    for (const double power : powers) m_power += std::min(power, m_cap);
    m_blocks += powers.size();
  }

  // The level, counting the blocks let go of and those of `powers` before `end`.
  double levelDb(const std::vector<double>& powers, std::size_t end) const {
    WholeFloor floor = *this;
    floor.add(std::span(powers).first(std::min(end, powers.size())));
    return velkaro::levelDb(floor.m_power /
                            static_cast<double>(std::max<std::size_t>(1, floor.m_blocks)));
  }

 private:
  double m_cap;
  double m_power = 0;
  std::size_t m_blocks = 0;
};

// Where sound starts in one view of an end that has a floor, searched from block `from` on.
struct Onset {
  std::optional<std::size_t> at;  // the sample
  // The block from which the search is to go on once more is decoded; empty where it is over.
  std::optional<std::size_t> undecidedFrom;
};

// One view of an end with a floor: what it hears, how it hears it, its floor.
struct View {
  std::span<const float> magnitudes;
  int aboveHz = 0;
  NoiseFloor floor;
};

Onset findOnset(const View& view, std::span<const float> whole, const WholeFloor& wholeFloor,
                std::size_t block, std::size_t from, bool complete) {
  const NoiseFloor& floor = view.floor;
  const std::vector<double> powers = blockPowers(view.magnitudes, block);
  const std::size_t blocks = powers.size();
  const auto window = [&](std::size_t b) { return windowDb(powers, b, kMomentBlocks); };
  std::size_t b = from;
  for (; b + kMomentBlocks <= blocks; ++b) {
    if (window(b) <= floor.thresholdDb) continue;
    // Does it stay?
    const std::size_t last = std::min(b + kStayAfter + kStayWindows, blocks + 1 - kMomentBlocks);
    if (last < b + kStayAfter + kStayWindows && !complete) return {std::nullopt, b};
    std::size_t above = 0;
    for (std::size_t w = b + kStayAfter; w < last; ++w) {
      above += window(w) > floor.thresholdDb ? 1 : 0;
    }
    const std::size_t seen = last > b + kStayAfter ? last - b - kStayAfter : 0;
    if (seen == 0 ? !complete : above * kStayWindows < kStayAbove * seen) continue;
    // Sound is certain here. It starts where it rises out of the floor: above the floor's level
    // in this view, and not below the floor's level over the whole band less kUnderFloorDb. A
    // sound heard only over a floor whose power lies in its lowest notes may be found under that
    // level: it starts where it rises above it, and where it never does, where it rises out of
    // this view's floor.
    const std::size_t floorEnd = b > kRecentBlocks ? b - kRecentBlocks : 0;
    const std::vector<double> wholePowers = blockPowers(whole, block);
    const double wholeDb = wholeFloor.levelDb(wholePowers, floorEnd);
    double riseDb = std::max(floor.levelDb + kRiseDb, wholeDb - kUnderFloorDb);
    const auto near = [&](std::size_t c) {
      const std::size_t first = c > kNearBlocks / 2 ? c - kNearBlocks / 2 : 0;
      return windowDb(powers, first, std::min(c + kNearBlocks / 2 + 1, blocks) - first);
    };
    std::size_t risen = b;
    while (risen < last && near(risen) <= riseDb) ++risen;
    if (risen == last) {
      risen = b;
      riseDb = floor.levelDb + kRiseDb;
    }
    // Back from there to the last of kQuietBlocks blocks in a row no louder than that: a
    // shorter dip is a beat of the music.
    const std::size_t lowest = risen > kWalkBackBlocks ? risen - kWalkBackBlocks : 0;
    std::size_t start = risen;
    std::size_t quiet = 0;
    for (std::size_t c = risen; c > lowest && quiet < kQuietBlocks; --c) {
      quiet = near(c - 1) > riseDb ? 0 : quiet + 1;
      if (quiet == 1) start = c;
    }
    // No floor as far back as it goes: all of that is sound.
    if (quiet < kQuietBlocks) start = lowest;
    // An abrupt edge is found to the sample, past the codec's smear of it, over the whole band:
    // there no filter spreads it.
    const std::size_t smearBlocks = (kSmearSpan + block - 1) / block;
    const std::size_t reach = std::min(blocks, start + smearBlocks);
    double loudest = kQuietestLevelDb;
    for (std::size_t c = start; c < reach; ++c) {
      loudest = std::max(loudest, levelDb(wholePowers[c]));
    }
    double smear = kQuietestLevelDb;  // the loudest before the leap
    for (std::size_t c = start + kLeapBlocks; c < reach; ++c) {
      const double before = levelDb(wholePowers[c - kLeapBlocks]);
      smear = std::max(smear, before);
      const bool fromFloor =
          c <= start + kLeapBlocks + kLeapNearBlocks && before <= wholeDb + kRiseDb;
      if (levelDb(wholePowers[c]) - before >= kLeapDb &&
          (smear <= loudest - kSmearDb || fromFloor)) {
        // The first sample after the block it leaps from louder than that block's loudest and
        // than the smear.
        const std::size_t from = (c - kLeapBlocks + 1) * block;
        const std::span<const float> was = whole.subspan(from - block, block);
        const double limit = std::max<double>(std::pow(10.0, (loudest - kSmearDb) / 20),
                                              *std::max_element(was.begin(), was.end()));
        for (std::size_t i = from; i < (c + 1) * block; ++i) {
          if (whole[i] > limit) return {i, std::nullopt};
        }
      }
      if (levelDb(wholePowers[c]) >= loudest - kSmearDb + kLeapDb) break;
    }
    return {(start > kGradualBlocks ? start - kGradualBlocks : 0) * block, std::nullopt};
  }
  if (!complete) return {std::nullopt, b};
  return {};
}

// What the search of an end hears, sample by sample: the largest magnitude over the channels,
// by which an end without a floor is searched; and the RMS over the channels of the whole band
// and of what lies above kHighPassHz, in which a floor is measured and searched.
class EndSignal {
 public:
  explicit EndSignal(int sampleRate) {
    // A second-order Butterworth high-pass.
    const double w = 2 * std::numbers::pi * kHighPassHz / sampleRate;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1 + alpha;
    m_b0 = (1 + std::cos(w)) / 2 / a0;
    m_a1 = -2 * std::cos(w) / a0;
    m_a2 = (1 - alpha) / a0;
  }

  // `samples` hold kEdgeChannels values each.
  void hear(std::span<const float> samples) {
    for (std::size_t i = 0; i + kEdgeChannels <= samples.size(); i += kEdgeChannels) {
      float loudest = 0;
      double whole = 0;
      double high = 0;
      for (std::size_t c = 0; c < kEdgeChannels; ++c) {
        const double x = samples[i + c];
        State& s = m_state[c];
        const double y = m_b0 * (x - 2 * s.x1 + s.x2) - m_a1 * s.y1 - m_a2 * s.y2;
        s = {x, s.x1, y, s.y1};
        loudest = std::max(loudest, std::abs(samples[i + c]));
        whole += x * x;
        high += y * y;
      }
      this->loudest.push_back(loudest);
      this->whole.push_back(static_cast<float>(std::sqrt(whole / kEdgeChannels)));
      this->high.push_back(static_cast<float>(std::sqrt(high / kEdgeChannels)));
    }
  }

  // Forgets the first `count` samples.
  void letGo(std::size_t count) {
    for (std::vector<float>* heard : {&loudest, &whole, &high}) {
      heard->erase(heard->begin(), heard->begin() + static_cast<std::ptrdiff_t>(count));
    }
  }

  std::vector<float> loudest;
  std::vector<float> whole;
  std::vector<float> high;

 private:
  struct State {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  std::array<State, kEdgeChannels> m_state{};
  double m_b0 = 0, m_a1 = 0, m_a2 = 0;
};

// The views an end with a floor is searched in; none where it has no floor of noise or hum.
std::vector<View> floorViews(const EndSignal& signal, std::size_t block) {
  if (signal.whole.size() < (kSettleBlocks + kNoiseFloorBlocks) * block) return {};
  const NoiseFloor whole = measureFloor(signal.whole, block);
  if (whole.levelDb <= kDigitalFloorDb) return {};
  const NoiseFloor high = measureFloor(signal.high, block);
  // Where both find the same start, the whole band's levels are the ones reported.
  std::vector<View> views;
  if (whole.steady && whole.levelDb - high.levelDb <= kRumbleDb) {
    views.push_back({signal.whole, 0, whole});
  }
  if (high.steady) views.push_back({signal.high, static_cast<int>(kHighPassHz), high});
  return views;
}

AudioEdge edgeIn(const View& view) {
  AudioEdge edge;
  edge.thresholdDb = view.floor.thresholdDb;
  edge.floorDb = view.floor.levelDb;
  edge.measuredAboveHz = view.aboveHz;
  return edge;
}

// Decodes from one end inward, half a second at a time, until the audio starts. The floor and
// the threshold come from the first stretch; what lies behind a stretch without audio is let
// go, so that a long silence costs no memory.
template <class Decode>
AudioEdge searchEnd(std::int64_t length, int sampleRate, std::optional<double> belowDb,
                    Decode decode, bool& failed) {
  if (length <= 0) return {};
  EndSignal signal(sampleRate);
  std::vector<float> samples;
  std::int64_t searched = 0;
  std::int64_t letGo = 0;
  std::int64_t stretch = sampleRate / 2;
  const std::size_t block = windowOf(kEdgeWindowSeconds, sampleRate);
  std::optional<std::vector<View>> views;
  std::optional<WholeFloor> wholeFloor;
  std::size_t from = kSettleBlocks;
  for (;;) {
    const std::int64_t next = std::min(length, searched + stretch);
    samples.clear();
    if (!decode(searched, next, samples)) {
      failed = true;
      return {};
    }
    searched = next;
    const bool complete = searched >= length;
    signal.hear(samples);
    if (!views) {
      views = belowDb ? std::vector<View>{} : floorViews(signal, block);
      if (!views->empty()) wholeFloor.emplace(measureFloor(signal.whole, block).levelDb);
    }
    if (!views->empty()) {
      // The views' spans follow the signal as it grows and lets go.
      for (View& view : *views) {
        view.magnitudes = view.aboveHz ? std::span<const float>(signal.high)
                                       : std::span<const float>(signal.whole);
      }
      // Sound starts at the earliest onset any view finds, once none can find an earlier one.
      std::optional<std::size_t> at;
      std::optional<std::size_t> undecided;
      const View* by = &views->front();
      for (const View& view : *views) {
        const Onset onset = findOnset(view, signal.whole, *wholeFloor, block, from, complete);
        if (onset.at && (!at || *onset.at < *at)) {
          at = onset.at;
          by = &view;
        }
        if (onset.undecidedFrom) {
          undecided = std::min(undecided.value_or(*onset.undecidedFrom), *onset.undecidedFrom);
        }
      }
      AudioEdge edge = edgeIn(*by);
      if (at && (!undecided || *at < *undecided * block)) {
        edge.at = static_cast<std::int64_t>(*at) + letGo;
        return edge;
      }
      if (complete) return edge;
      // Keep what a start found later may reach back to; what goes is floor.
      const std::size_t keep =
          *undecided > 2 * kWalkBackBlocks ? *undecided - 2 * kWalkBackBlocks : 0;
      const std::vector<double> gone = blockPowers(signal.whole, block);
      wholeFloor->add(std::span(gone).first(keep));
      signal.letGo(keep * block);
      letGo += static_cast<std::int64_t>(keep * block);
      from = *undecided - keep;
    } else {
      AudioEdge edge;
      if (!belowDb) belowDb = automaticThreshold(signal.loudest, sampleRate);
      edge.thresholdDb = *belowDb;
      edge.at = edgeByLevel(signal.loudest, sampleRate, *belowDb);
      // The edge is known once the smear after it is decoded too.
      const bool seenPast = edge.at && *edge.at + static_cast<std::int64_t>(2 * kSmearSpan) <=
                                           static_cast<std::int64_t>(signal.loudest.size());
      if (seenPast || complete) {
        if (edge.at) *edge.at += letGo;
        return edge;
      }
      if (!edge.at && signal.loudest.size() > block) {
        // Only the last window is still wanted: the audio may begin quietly in it.
        const std::size_t gone = signal.loudest.size() - block;
        signal.letGo(gone);
        letGo += static_cast<std::int64_t>(gone);
      }
    }
    // Most songs' silence ends within a few seconds; a longer one is decoded in longer stretches.
    if (searched >= std::int64_t{4} * sampleRate) {
      stretch = std::min<std::int64_t>(stretch * 2, std::int64_t{8} * sampleRate);
    }
  }
}

}  // namespace

AudioEdge findAudioEdge(std::span<const float> magnitudes, int sampleRate,
                        std::optional<double> belowDb) {
  const std::size_t block = windowOf(kEdgeWindowSeconds, sampleRate);
  if (!belowDb && magnitudes.size() >= (kSettleBlocks + kNoiseFloorBlocks) * block) {
    const View view{magnitudes, 0, measureFloor(magnitudes, block)};
    if (view.floor.steady && view.floor.levelDb > kDigitalFloorDb) {
      AudioEdge edge = edgeIn(view);
      const Onset onset =
          findOnset(view, magnitudes, WholeFloor(view.floor.levelDb), block, kSettleBlocks, true);
      if (onset.at) edge.at = static_cast<std::int64_t>(*onset.at);
      return edge;
    }
  }
  AudioEdge edge;
  edge.thresholdDb = belowDb ? *belowDb : automaticThreshold(magnitudes, sampleRate);
  edge.at = edgeByLevel(magnitudes, sampleRate, edge.thresholdDb);
  return edge;
}

std::optional<SilenceEnds> findSilence(const SongLayout& song, const ReadAt& readAt,
                                       const SilenceTrim& search, bool& readFailed) {
  const std::optional<SongTimeline> timeline = songTimeline(song.stream);
  if (!timeline || timeline->samples <= 0) return std::nullopt;
  TimelineDecoder decoder(song.stream, *timeline, readAt);
  if (!decoder.usable()) return std::nullopt;
  const std::int64_t samples = timeline->samples;
  const int rate = timeline->sampleRate;
  SilenceEnds ends;
  bool failed = false;
  // The search from the tail stops at the head's first sample of audio.
  std::int64_t audioFrom = 0;
  if (search.head) {
    const AudioEdge head = searchEnd(
        samples, rate, search.belowDb,
        [&](std::int64_t first, std::int64_t end, std::vector<float>& out) {
          return decoder.decode(first, end, false, out, readFailed);
        },
        failed);
    if (failed) return std::nullopt;
    ends.headEdge = head;
    if (!head.at) {
      ends.allSilence = true;
      return ends;
    }
    ends.head = *head.at;
    audioFrom = ends.head;
  }
  if (search.tail) {
    const AudioEdge tail = searchEnd(
        samples - audioFrom, rate, search.belowDb,
        [&](std::int64_t first, std::int64_t end, std::vector<float>& out) {
          return decoder.decode(samples - end, samples - first, true, out, readFailed);
        },
        failed);
    if (failed) return std::nullopt;
    ends.tailEdge = tail;
    if (tail.at) {
      ends.tail = *tail.at;
    } else if (search.head) {
      // Quieter than the tail's floor all the way to the head's audio: that sample is the last.
      ends.tail = samples - audioFrom - 1;
    } else {
      ends.allSilence = true;
    }
  }
  return ends;
}

}  // namespace velkaro
