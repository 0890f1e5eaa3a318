#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "trim/trim_range.h"

namespace velkaro {

// Ends cut where the song's audio starts or ends rather than after so many seconds
// (velkaro-trim --head silence, --tail silence); such a cut is to the sample.
struct SilenceTrim {
  bool head = false;
  bool tail = false;
  // The silence left before the audio at each end cut so.
  double keepSeconds = 0.25;
  // The level in dB below full scale under which a song is silent; found per song where empty.
  std::optional<double> belowDb;
  bool any() const { return head || tail; }
  bool operator==(const SilenceTrim&) const = default;
};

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

// A cut as it is asked for: the seconds to drop at the head and at the tail, which the byte
// arithmetic reads, how the front ends' options make it (an end cut at its silence has 0 seconds
// above), and what only velkaro-trim asks.
struct TrimSeconds : TrimTimes, CutOptions {
  // The samples [first, end) of the song's decoded timeline, where the cut is known as samples
  // rather than seconds (a part of a song split into tracks): a cut to the sample of exactly
  // those, in place of the head and tail.
  struct Samples {
    std::int64_t first = 0;
    std::int64_t end = 0;
  };
  std::optional<Samples> samples;
  // Steps of 1.5 dB by which the level of every granule of the output moves, without
  // re-encoding (velkaro-trim --gain); 0 leaves it.
  int gainSteps = 0;
  // Where the loudness of CutOptions would make the song's peak clip, the gain is lowered to the
  // largest that does not, unless clipping is allowed (velkaro-trim --allow-clipping).
  bool allowClipping = false;
  bool changesLevel() const {
    return gainSteps != 0 || normalizeLufs || fadeInSeconds > 0 || fadeOutSeconds > 0;
  }
};

// The seconds of the two fields' texts, read as the window reads them, with no options.
inline TrimSeconds readTrimSeconds(std::string_view headText, std::string_view tailText) {
  TrimSeconds seconds;
  static_cast<TrimTimes&>(seconds) = readTrimTimes(headText, tailText);
  return seconds;
}

}  // namespace velkaro
