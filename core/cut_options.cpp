#include "core/cut_options.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "mp3/timeline.h"

namespace velkaro {

TrimSeconds trimSecondsWith(std::string_view headText, std::string_view tailText,
                            const CutOptions& options) {
  TrimSeconds seconds =
      readTrimSeconds(options.silence.head ? "0" : headText, options.silence.tail ? "0" : tailText);
  static_cast<CutOptions&>(seconds) = options;
  return seconds;
}

LoudnessSteps loudnessSteps(double lufs, double samplePeak, double targetLufs, bool allowClipping) {
  const double wanted = std::round((targetLufs - lufs) / kGainStepDb);
  LoudnessSteps result;
  result.steps =
      static_cast<int>(std::clamp(wanted, -kMostGainDb / kGainStepDb, kMostGainDb / kGainStepDb));
  if (allowClipping || result.steps <= 0 || !(samplePeak > 0)) return result;
  // peak · 2^(steps/4) ≤ 1
  const int largest = std::max(0, static_cast<int>(std::floor(4.0 * std::log2(1.0 / samplePeak))));
  if (result.steps > largest) {
    result.unclipped = result.steps;
    result.steps = largest;
  }
  return result;
}

namespace {

// Where the kept audio lies in the song's playing time, [from, to) in ms.
std::pair<std::int32_t, std::int32_t> keptTime(const CutPlan& plan) {
  if (plan.samples) {
    const CutPlan::Samples& s = *plan.samples;
    return {samplesToMs(s.first, s.sampleRate), samplesToMs(s.last + 1, s.sampleRate)};
  }
  if (plan.startMs && plan.endMs) return {*plan.startMs, *plan.endMs};
  // A song whose frames the meter did not learn: its bytes are taken as spread evenly over its
  // playing time, as the cut itself takes them.
  const SongMeasure& song = plan.song;
  const std::int64_t audioSize = song.audioEnd - song.audioBegin;
  if (audioSize <= 0) return {0, 0};
  const auto at = [&](std::int64_t offset) {
    const double share = static_cast<double>(offset - song.audioBegin) / audioSize;
    return static_cast<std::int32_t>(share * song.lengthMs);
  };
  return {at(plan.audio.offset), at(plan.audio.offset + plan.audio.count)};
}

}  // namespace

std::vector<PlayStretch> previewStretches(const CutPlan& plan) {
  if (!plan.keepsAudio()) return {};
  const auto [from, to] = keptTime(plan);
  if (to <= from) return {};
  if (to - from < 2 * kPreviewEndMs) return {{from, to}};
  return {{from, from + kPreviewEndMs}, {to - kPreviewEndMs, to}};
}

}  // namespace velkaro
