#include "core/silence.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/edge_decoder.h"
#include "mp3/cut_layout.h"
#include "mp3/timeline.h"

namespace velkaro {

namespace {

// The floor is measured over the first 100 ms at the end, in windows of 20 ms: a floor of noise
// or hum is steady there, while a fade or the music itself changes from window to window.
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

// The threshold an end's own floor gives: 10 dB above the noise the end starts with, where that
// noise is steady and quiet; else the level of near digital silence.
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

// Decodes from one end inward, half a second at a time, until the audio starts. The
// threshold comes from the first stretch; what lies behind a stretch without audio is let go, so
// that a long silence costs no memory.
template <class Decode>
AudioEdge searchEnd(std::int64_t length, int sampleRate, std::optional<double> belowDb,
                    Decode decode, bool& failed) {
  if (length <= 0) return {};
  std::vector<float> magnitudes;
  std::int64_t searched = 0;
  std::int64_t letGo = 0;
  std::int64_t stretch = sampleRate / 2;
  const auto window = static_cast<std::ptrdiff_t>(windowOf(kEdgeWindowSeconds, sampleRate));
  for (;;) {
    const std::int64_t next = std::min(length, searched + stretch);
    if (!decode(searched, next, magnitudes)) {
      failed = true;
      return {};
    }
    searched = next;
    AudioEdge edge = findAudioEdge(magnitudes, sampleRate, belowDb);
    belowDb = edge.thresholdDb;
    // The edge is known once the smear after it is decoded too.
    const bool seenPast = edge.at && *edge.at + static_cast<std::int64_t>(2 * kSmearSpan) <=
                                         static_cast<std::int64_t>(magnitudes.size());
    if (seenPast || searched >= length) {
      if (edge.at) *edge.at += letGo;
      return edge;
    }
    if (!edge.at && static_cast<std::ptrdiff_t>(magnitudes.size()) > window) {
      // Only the last window is still wanted: the audio may begin quietly in it.
      const std::ptrdiff_t gone = static_cast<std::ptrdiff_t>(magnitudes.size()) - window;
      magnitudes.erase(magnitudes.begin(), magnitudes.begin() + gone);
      letGo += gone;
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
  AudioEdge edge;
  edge.thresholdDb = belowDb ? *belowDb : automaticThreshold(magnitudes, sampleRate);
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
  while (at < magnitudes.size() && level(at) <= edge.thresholdDb) at += window;
  if (at >= magnitudes.size()) return edge;
  // The audio may have begun more quietly in the window before.
  at = firstLouder(at >= window ? at - window : 0, edge.thresholdDb);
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
  edge.at = static_cast<std::int64_t>(at);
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
    ends.headThresholdDb = head.thresholdDb;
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
    ends.tailThresholdDb = tail.thresholdDb;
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
