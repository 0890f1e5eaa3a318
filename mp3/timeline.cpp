#include "mp3/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkaro {

std::optional<GaplessInfo> trustedGapless(const MpegStream& stream) {
  // Songs of more than one format joined: the header describes the first of them alone.
  if (!stream.info || !stream.gapless || !stream.formatChanges.empty()) return std::nullopt;
  const std::int64_t claimed = stream.info->frames;
  const std::int64_t walked = stream.audioFrames();
  if (claimed < walked - 1 || claimed > walked + 1) return std::nullopt;
  return stream.gapless;
}

std::int64_t playedSamples(const MpegStream& stream) {
  std::int64_t walked = 0;
  for (std::size_t i = stream.infoFrame ? 1 : 0; i < stream.frames.size(); ++i) {
    walked += stream.formatOf(i).samplesPerFrame;
  }
  const std::optional<GaplessInfo> gapless = trustedGapless(stream);
  if (!gapless) return walked;
  const std::int64_t perFrame = stream.format.samplesPerFrame;
  // The padding a LAME tag names counts the decoder's own delay of 529 samples, by which every
  // Layer III decode runs behind: where frames are missing at the end (the song cut short by a
  // few bytes), the decode ends that much before the frames that are there.
  const std::int64_t end = std::min(
      walked - kDecoderDelay, std::int64_t{stream.info->frames} * perFrame - gapless->padding);
  return std::max<std::int64_t>(0, end - gapless->delay);
}

std::int64_t playedSamples(std::int64_t frames, int samplesPerFrame,
                           const std::optional<GaplessInfo>& gapless) {
  const std::int64_t all = frames * samplesPerFrame;
  if (!gapless) return all;
  return std::max<std::int64_t>(0, all - gapless->padding - gapless->delay);
}

std::int32_t samplesToMs(std::int64_t samples, int sampleRate) {
  const std::int64_t rate = sampleRate;
  const std::int64_t ms = (samples * 1000 + rate / 2) / rate;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t playingTimeMs(const MpegStream& stream) {
  if (!stream.formatChanges.empty()) {
    const double ms = framesMs(stream, stream.infoFrame ? 1 : 0, stream.frames.size());
    return static_cast<std::int32_t>(
        std::min<double>(std::llround(ms), std::numeric_limits<std::int32_t>::max()));
  }
  return samplesToMs(playedSamples(stream), stream.format.sampleRate);
}

double framesMs(const MpegStream& stream, std::size_t from, std::size_t to) {
  double ms = 0;
  while (from < to) {
    const auto later = stream.changeAfter(from);
    const std::size_t partEnd =
        later == stream.formatChanges.end() ? to : std::min(to, later->frame);
    ms += framesMs(static_cast<std::int64_t>(partEnd - from), stream.formatOf(from));
    from = partEnd;
  }
  return ms;
}

double framesMs(std::int64_t frames, const MpegFrameHeader& format) {
  return static_cast<double>(frames) * format.samplesPerFrame * 1000.0 / format.sampleRate;
}

std::size_t warmUpFrames(const MpegFrameHeader& format) { return format.version == 3 ? 1 : 2; }

int reservoirLimit(const MpegFrameHeader& format) { return format.version == 3 ? 511 : 255; }

std::optional<SongTimeline> songTimeline(const MpegStream& stream) {
  if (stream.frames.empty() || stream.format.layer != 3 || !stream.formatChanges.empty()) {
    return std::nullopt;
  }
  SongTimeline timeline;
  timeline.sampleRate = stream.format.sampleRate;
  timeline.samplesPerFrame = stream.format.samplesPerFrame;
  timeline.samples = playedSamples(stream);
  if (const std::optional<GaplessInfo> own = trustedGapless(stream)) {
    timeline.skipped = own->delay + kDecoderDelay;
  }
  return timeline;
}

std::int64_t nearestSample(double seconds, int sampleRate) {
  // Seconds are typed in decimals, which doubles hold only nearly: a product within a millionth
  // of a half is a half.
  const double at = seconds * sampleRate;
  if (!(at < 1e15)) return std::int64_t{1} << 50;
  if (!(at > 0)) return 0;
  const double whole = std::floor(at);
  if (std::abs(at - whole - 0.5) < 1e-6) return static_cast<std::int64_t>(whole) + 1;
  return std::llround(at);
}

FrameRange framesOfSamples(const MpegStream& stream, const SongTimeline& timeline,
                           std::int64_t first, std::int64_t end) {
  const std::int64_t perFrame = timeline.samplesPerFrame;
  const std::size_t songFirst = stream.infoFrame ? 1 : 0;
  // The samples as the decode of the audio frames counts them, from the first one's start.
  const std::int64_t from = first + timeline.skipped;
  const std::int64_t to = end + timeline.skipped;
  return {songFirst + static_cast<std::size_t>(from / perFrame),
          songFirst + static_cast<std::size_t>((to - 1) / perFrame) + 1};
}

}  // namespace velkaro
