#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/song_cut.h"
#include "mp3/side_info.h"
#include "platform/ports/media_player.h"
#include "trim/trim_range.h"

namespace velkaro {

// How a cut is made beyond its seconds: the window's menu and velkaro-trim's options set the
// same fields, so that both write the same bytes for the same choice.
struct CutOptions {
  // --sample-accurate; the window's "精确到采样".
  bool toTheSample = false;
  // --head silence, --tail silence, --keep-silence, --silence-below; the window's "剪掉开头的静音",
  // "剪掉结尾的静音" and "保留的静音".
  SilenceTrim silence;
  // --keep-time; the window's "保留原文件的修改时间": every output gets its song's modification
  // time.
  bool keepTime = false;
  // --fade-in, --fade-out; the window's "淡入淡出": seconds, 0 for none.
  double fadeInSeconds = 0;
  double fadeOutSeconds = 0;
  // --normalize; the window's "音量统一到 -18 LUFS": each song brought to this loudness.
  std::optional<double> normalizeLufs;
  bool operator==(const CutOptions&) const = default;
};

// The largest gain velkaro-trim takes, either way.
inline constexpr double kMostGainDb = 96.0;
inline double gainDb(int steps) { return steps * kGainStepDb; }

// The loudness songs are brought to unless another is asked for: ReplayGain 2.0's reference.
inline constexpr double kReferenceLufs = -18.0;
inline constexpr std::string_view kReferenceLufsText = "-18";
// The loudness that can be asked for: BS.1770's absolute gate to full scale.
inline constexpr double kQuietestLufs = -70.0;
inline constexpr double kLoudestLufs = 0.0;

// The whole number of steps that brings a song of `lufs` nearest to `targetLufs`. Unless clipping
// is allowed, a gain that would take the sample peak (full scale being 1.0) over full scale is
// lowered to the largest that does not, and never below 0 for that: a song that clips already
// is not made quieter than asked. `unclipped` holds the steps asked for where they were lowered.
struct LoudnessSteps {
  int steps = 0;
  std::optional<int> unclipped;
};
LoudnessSteps loudnessSteps(double lufs, double samplePeak, double targetLufs, bool allowClipping);

// The seconds of the two fields (or of --head and --tail) with the options: an end cut at its
// silence takes no seconds, whatever its field holds.
TrimSeconds trimSecondsWith(std::string_view headText, std::string_view tailText,
                            const CutOptions& options);

// What hearing a cut before saving plays of the song: the first and the last seconds of what the
// plan keeps, or all of it where it is short. In the song's own playing time.
inline constexpr std::int32_t kPreviewEndMs = 3000;
std::vector<PlayStretch> previewStretches(const CutPlan& plan);

}  // namespace velkaro
