#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/song_cut.h"
#include "core/trim_seconds.h"
#include "mp3/side_info.h"
#include "platform/ports/media_player.h"

namespace velkaro {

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
