#include "core/loudness.h"

#include <ebur128.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/float_decoder.h"
#include "core/song_measure.h"
#include "mp3/bytes.h"
#include "mp3/cut_layout.h"
#include "mp3/timeline.h"
#include "platform/ports/file_system.h"

namespace velkaro {

namespace {
// Every song is decoded to two channels: a mono one then carries its samples in both, as the
// speakers play them, and a stream whose frames change between mono and stereo stays one.
constexpr unsigned kChannels = 2;
}  // namespace

// libebur128's state of one song: the energy of its 400 ms blocks, the filters' state, and the
// sample peak of each channel.
struct SongLoudness::Meter {
  explicit Meter(unsigned long sampleRate)
      : state(ebur128_init(kChannels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK)) {}
  ~Meter() {
    if (state) ebur128_destroy(&state);
  }
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  ebur128_state* state;
};

SongLoudness::SongLoudness(std::unique_ptr<Meter> meter) : m_meter(std::move(meter)) {}
SongLoudness::SongLoudness(SongLoudness&&) noexcept = default;
SongLoudness& SongLoudness::operator=(SongLoudness&&) noexcept = default;
SongLoudness::~SongLoudness() = default;

namespace {

// The frames are read and handed to the decoder this many bytes at a time, at most.
constexpr std::size_t kFeedBytes = 64 * 1024;

// libebur128 says "no loudness" with minus infinity.
std::optional<double> finiteLoudness(double lufs) {
  return std::isfinite(lufs) ? std::optional<double>(lufs) : std::nullopt;
}

// A decoder of a song's frames with libmpg123, fed with the bytes of the frames alone (junk
// between them never reaches it), giving 32-bit float samples in two channels, the decoder's
// delay and the encoder's padding included: the timeline says which samples are the song's.
class StereoDecoder {
 public:
  explicit StereoDecoder(int sampleRate)
      : m_decoder(sampleRate, MPG123_STEREO),
        m_handle(m_decoder.handle()),
        m_usable(m_decoder.usable() && mpg123_open_feed(m_handle) == MPG123_OK) {}

  bool usable() const { return m_usable; }

  bool feed(std::span<const std::uint8_t> bytes) {
    return mpg123_feed(m_handle, bytes.data(), bytes.size()) == MPG123_OK;
  }

  // The next frame the bytes fed so far hold: its number, counted from the first frame fed, and
  // its samples, a value for each channel. Empty once the decoder needs more bytes, and also where
  // it fails, which `failed` then tells.
  std::optional<std::int64_t> nextFrame(std::vector<float>& samples, bool& failed) {
    const FloatDecoder::Frame frame = m_decoder.nextFrame();
    if (frame.result == MPG123_NEED_MORE) return std::nullopt;
    if (frame.result != MPG123_OK || frame.number < 0 ||
        frame.channels != static_cast<int>(kChannels)) {
      failed = true;
      return std::nullopt;
    }
    samples.resize(frame.size / sizeof(float) / kChannels * kChannels);
    std::memcpy(samples.data(), frame.audio, samples.size() * sizeof(float));
    return frame.number;
  }

 private:
  FloatDecoder m_decoder;
  mpg123_handle* m_handle;
  bool m_usable;
};

// Reads the frames [first, ...) into `bytes`, a run of adjacent frames in one read, until about
// kFeedBytes are there or the frames run out; gives the frame after the last one read.
std::size_t readFrames(const MpegStream& stream, std::size_t first, const ReadAt& readAt,
                       std::vector<std::uint8_t>& bytes, bool& readFailed) {
  bytes.clear();
  std::size_t frame = first;
  while (frame < stream.frames.size() && bytes.size() < kFeedBytes) {
    std::size_t end = frame + 1;
    std::size_t length = stream.lengths[frame];
    while (end < stream.frames.size() && stream.frames[end] == stream.frameEnd(end - 1) &&
           bytes.size() + length < kFeedBytes) {
      length += stream.lengths[end];
      ++end;
    }
    const std::size_t at = bytes.size();
    bytes.resize(at + length);
    if (!readExactly(readAt, stream.frames[frame], std::span(bytes).subspan(at))) {
      readFailed = true;
      return frame;
    }
    frame = end;
  }
  return frame;
}

}  // namespace

std::optional<SongLoudness> measureLoudness(const SongLayout& song, const ReadAt& readAt,
                                            bool& readFailed) {
  const MpegStream& stream = song.stream;
  const std::optional<SongTimeline> timeline = songTimeline(stream);
  if (!timeline || timeline->sampleRate <= 0) return std::nullopt;
  auto meter = std::make_unique<SongLoudness::Meter>(timeline->sampleRate);
  StereoDecoder decoder(timeline->sampleRate);
  if (!meter->state || !decoder.usable()) return std::nullopt;

  // The song's samples in the decode of its audio frames: the delay before them is dropped, and
  // the padding after them.
  const std::int64_t songFrom = timeline->skipped;
  const std::int64_t songTo = timeline->skipped + timeline->samples;
  const std::int64_t perFrame = timeline->samplesPerFrame;
  std::int64_t measured = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<float> samples;
  bool failed = false;
  std::size_t frame = stream.infoFrame ? 1 : 0;
  while (frame < stream.frames.size()) {
    frame = readFrames(stream, frame, readAt, bytes, readFailed);
    if (readFailed || !decoder.feed(bytes)) return std::nullopt;
    while (const std::optional<std::int64_t> number = decoder.nextFrame(samples, failed)) {
      // A frame the decoder skips leaves its samples out; the rest keep their place.
      const std::int64_t at = *number * perFrame;
      const auto count = static_cast<std::int64_t>(samples.size() / kChannels);
      const std::int64_t from = std::max(at, songFrom);
      const std::int64_t to = std::min(at + count, songTo);
      if (from >= to) continue;
      if (ebur128_add_frames_float(meter->state, samples.data() + kChannels * (from - at),
                                   static_cast<std::size_t>(to - from)) != EBUR128_SUCCESS) {
        return std::nullopt;
      }
      measured += to - from;
    }
    if (failed) return std::nullopt;
  }
  if (measured == 0 && songTo > songFrom) return std::nullopt;

  SongLoudness loudness(std::move(meter));
  ebur128_state* const state = loudness.m_meter->state;
  double lufs = 0;
  if (ebur128_loudness_global(state, &lufs) != EBUR128_SUCCESS) return std::nullopt;
  loudness.m_integratedLufs = finiteLoudness(lufs);
  for (unsigned channel = 0; channel < kChannels; ++channel) {
    double peak = 0;
    if (ebur128_sample_peak(state, channel, &peak) != EBUR128_SUCCESS) return std::nullopt;
    loudness.m_samplePeak = std::max(loudness.m_samplePeak, peak);
  }
  return loudness;
}

std::optional<SongLoudness> measureLoudness(const SongMeasure& song, FileSystem& files,
                                            const std::string& path) {
  if (song.kind != SongKind::Mp3 || !song.layout) return std::nullopt;
  std::shared_ptr<ReadableFile> file = song.file;
  if (!file) {
    file = files.openForReading(path);
    if (!file || file->size() != song.fileSize) return std::nullopt;
  }
  const ReadAt read = [&file](std::int64_t offset, std::uint8_t* out, std::size_t length) {
    return file->readAt(offset, out, length);
  };
  bool readFailed = false;
  std::optional<SongLoudness> loudness = measureLoudness(*song.layout, read, readFailed);
  if (readFailed || file->failed() || !file->unchanged()) return std::nullopt;
  return loudness;
}

std::optional<double> albumLoudness(std::span<const SongLoudness> songs) {
  std::vector<ebur128_state*> states;
  for (const SongLoudness& song : songs) {
    if (song.m_meter && song.m_meter->state) states.push_back(song.m_meter->state);
  }
  double lufs = 0;
  if (states.empty() ||
      ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS) {
    return std::nullopt;
  }
  return finiteLoudness(lufs);
}

}  // namespace velkaro
