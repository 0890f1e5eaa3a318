#include "core/silence.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/float_decoder.h"
#include "mp3/bytes.h"
#include "mp3/cut_layout.h"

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

// A decoder of a song's frames with libmpg123, fed with the bytes of the frames alone: the walk
// already knows where they are, and junk between them never reaches the decoder.
class FrameDecoder {
 public:
  explicit FrameDecoder(int sampleRate)
      : m_decoder(sampleRate, MPG123_MONO | MPG123_STEREO), m_handle(m_decoder.handle()) {}

  bool usable() const { return m_decoder.usable(); }

  // Decodes the frames [from, to) afresh and gives each sample's largest magnitude over the
  // channels, `samplesPerFrame` for each frame; a frame the decoder gives nothing for is silence.
  bool decode(const MpegStream& stream, std::size_t from, std::size_t to, const ReadAt& readAt,
              std::vector<float>& out, bool& readFailed) {
    const auto perFrame = static_cast<std::size_t>(stream.format.samplesPerFrame);
    out.assign((to - from) * perFrame, 0.0F);
    std::vector<std::uint8_t>& bytes = m_bytes;
    bytes.clear();
    for (std::size_t frame = from; frame < to; ++frame) {
      const std::size_t at = bytes.size();
      bytes.resize(at + stream.lengths[frame]);
      if (!readExactly(readAt, stream.frames[frame],
                       std::span(bytes).subspan(at, stream.lengths[frame]))) {
        readFailed = true;
        return false;
      }
    }
    if (mpg123_open_feed(m_handle) != MPG123_OK ||
        mpg123_feed(m_handle, bytes.data(), bytes.size()) != MPG123_OK) {
      return false;
    }
    for (;;) {
      off_t number = 0;
      unsigned char* audio = nullptr;
      std::size_t size = 0;
      const int result = mpg123_decode_frame(m_handle, &number, &audio, &size);
      if (result == MPG123_NEW_FORMAT) continue;
      if (result != MPG123_OK) break;
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK ||
          encoding != MPG123_ENC_FLOAT_32 || channels < 1 || number < 0 ||
          static_cast<std::size_t>(number) >= to - from) {
        continue;
      }
      const std::size_t values = size / sizeof(float);
      float* const into = out.data() + static_cast<std::size_t>(number) * perFrame;
      const std::size_t samples = std::min(perFrame, values / static_cast<std::size_t>(channels));
      for (std::size_t i = 0; i < samples; ++i) {
        float loudest = 0;
        for (int c = 0; c < channels; ++c) {
          float value = 0;
          std::memcpy(&value, audio + (i * channels + c) * sizeof(float), sizeof value);
          loudest = std::max(loudest, std::abs(value));
        }
        into[i] = loudest;
      }
    }
    mpg123_close(m_handle);
    return true;
  }

 private:
  FloatDecoder m_decoder;
  mpg123_handle* m_handle;
  std::vector<std::uint8_t> m_bytes;  // kept from one stretch to the next, as is its memory
};

// The samples of a song's timeline, decoded from the frames that hold them.
class TimelineDecoder {
 public:
  TimelineDecoder(const MpegStream& stream, const SongTimeline& timeline, const ReadAt& readAt)
      : m_stream(stream),
        m_timeline(timeline),
        m_readAt(readAt),
        m_decoder(timeline.sampleRate),
        m_songFirst(stream.infoFrame ? 1 : 0) {}

  bool usable() const { return m_decoder.usable(); }

  // Appends the magnitudes of the samples [first, end) to `out`, in order, or from the last to
  // the first where `backwards`.
  bool decode(std::int64_t first, std::int64_t end, bool backwards, std::vector<float>& out,
              bool& readFailed) {
    const std::int64_t perFrame = m_timeline.samplesPerFrame;
    const std::int64_t from = first + m_timeline.skipped;
    const std::int64_t to = end + m_timeline.skipped;
    const std::size_t firstFrame = m_songFirst + static_cast<std::size_t>(from / perFrame);
    const std::size_t endFrame = std::min(
        m_stream.frames.size(), m_songFirst + static_cast<std::size_t>((to - 1) / perFrame) + 1);
    // Frames that carry no audio data, after one that carries none either, are silence: the
    // decode starts where the data does.
    std::size_t dataFrom = firstFrame > m_songFirst ? firstFrame - 1 : firstFrame;
    while (dataFrom < endFrame && emptyFrame(dataFrom, readFailed)) ++dataFrom;
    if (readFailed) return false;
    const std::size_t warmUp = warmUpFrom(std::max(firstFrame, dataFrom));
    std::vector<float>& decoded = m_decoded;
    if (!m_decoder.decode(m_stream, warmUp, endFrame, m_readAt, decoded, readFailed)) {
      return false;
    }
    if (warmUp > firstFrame) {
      decoded.insert(decoded.begin(), (warmUp - firstFrame) * static_cast<std::size_t>(perFrame),
                     0.0F);
    }
    const std::int64_t decodedFirst =
        static_cast<std::int64_t>(std::min(warmUp, firstFrame) - m_songFirst) * perFrame;
    const auto begin = decoded.begin() + (from - decodedFirst);
    const auto stop =
        decoded.begin() +
        std::min<std::int64_t>(to - decodedFirst, static_cast<std::int64_t>(decoded.size()));
    if (backwards) {
      out.insert(out.end(), std::make_reverse_iterator(stop), std::make_reverse_iterator(begin));
    } else {
      out.insert(out.end(), begin, stop);
    }
    return true;
  }

 private:
  bool emptyFrame(std::size_t frame, bool& readFailed) const {
    std::array<std::uint8_t, 40> side{};
    const std::size_t length = std::min<std::size_t>(side.size(), m_stream.lengths[frame]);
    if (!readExactly(m_readAt, m_stream.frames[frame], std::span(side).first(length))) {
      readFailed = true;
      return false;
    }
    return length >= 6 + sideInformationSize(m_stream.formatOf(frame)) &&
           carriesNoAudioData(side.data(), m_stream.formatOf(frame));
  }

  // The frame to start decoding at so that `frame` decodes as in the whole song: the frames
  // whose overlap it adds, and before them the bit reservoir those reach back for.
  std::size_t warmUpFrom(std::size_t frame) const {
    std::size_t start = frame - std::min(warmUpFrames(m_stream.format), frame - m_songFirst);
    // Only what follows a frame's header, check word and side information holds audio data.
    std::int64_t reservoir = 0;
    while (start > m_songFirst && reservoir < reservoirLimit(m_stream.format)) {
      --start;
      reservoir += static_cast<std::int64_t>(m_stream.lengths[start]) - 6 -
                   static_cast<std::int64_t>(sideInformationSize(m_stream.formatOf(start)));
    }
    return start;
  }

  const MpegStream& m_stream;
  const SongTimeline& m_timeline;
  const ReadAt& m_readAt;
  FrameDecoder m_decoder;
  std::size_t m_songFirst;
  std::vector<float> m_decoded;
};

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
                                       const SilenceSearch& search, bool& readFailed) {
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
