#pragma once

#include <string_view>
#include <vector>

#include "core/song_cut.h"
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
  bool operator==(const CutOptions&) const = default;
};

// One step of a granule's global gain scales its samples by 2^(1/4): 20·log10(2)/4 dB.
inline constexpr double kGainStepDb = 1.5051499783199060;
// The largest gain velkaro-trim takes, either way.
inline constexpr double kMostGainDb = 96.0;
inline double gainDb(int steps) { return steps * kGainStepDb; }

// The seconds of the two fields (or of --head and --tail) with the options: an end cut at its
// silence takes no seconds, whatever its field holds.
TrimSeconds trimSecondsWith(std::string_view headText, std::string_view tailText,
                            const CutOptions& options);

// What hearing a cut before saving plays of the song: the first and the last seconds of what the
// plan keeps, or all of it where it is short. In the song's own playing time.
inline constexpr std::int32_t kPreviewEndMs = 3000;
std::vector<PlayStretch> previewStretches(const CutPlan& plan);

}  // namespace velkaro
