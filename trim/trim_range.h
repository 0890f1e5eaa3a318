#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "trim/decimal.h"

namespace velkaro {

// The bytes to keep: start is the 1-based position of the first kept byte, count the number of
// bytes kept. Either may lie outside the file; sliceSpan clamps them.
struct TrimRange {
  std::int32_t start;
  std::int32_t count;
};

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

// The seconds to drop at the head and at the tail, read once per command from the texts of the
// two fields (or of velkaro-trim's options).
struct TrimSeconds {
  Decimal head;
  Decimal tail;
  // The cut keeps exactly the samples between the two times, rounded to the nearest sample,
  // rather than the bytes the window's arithmetic chooses (velkaro-trim --sample-accurate).
  bool toTheSample = false;
  // An end cut at its silence has 0 seconds above.
  SilenceTrim silence;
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
  // The loudness in LUFS the song is brought to instead, by the nearest whole number of steps
  // (velkaro-trim --normalize); a gain that would make its peak clip is lowered to the largest
  // that does not, unless clipping is allowed.
  std::optional<double> normalizeLufs;
  bool allowClipping = false;
  // Fades over the output's first and last seconds (velkaro-trim --fade-in, --fade-out).
  double fadeInSeconds = 0;
  double fadeOutSeconds = 0;
  bool changesLevel() const {
    return gainSteps != 0 || normalizeLufs || fadeInSeconds > 0 || fadeOutSeconds > 0;
  }
};
TrimSeconds readTrimSeconds(std::string_view headText, std::string_view tailText);

// The length test: true when the head and tail seconds together do not exceed the song's
// length, with a tolerance of 1e-7 ms.
bool trimFits(const TrimSeconds& seconds, std::int32_t lengthMs);

// Converts the head and tail seconds into a byte range, assuming the bytes are spread evenly
// over the playing time. A lengthMs of 0 gives {0, 0}.
TrimRange computeTrimRange(std::int32_t fileSize, std::int32_t lengthMs,
                           const TrimSeconds& seconds);

// The bytes a range keeps of data of `size` bytes: a 0-based offset and a count, both within the
// data. The 1-based start and the count are clamped to the data; a negative count keeps nothing.
struct SliceSpan {
  std::int64_t offset;
  std::int64_t count;
};
SliceSpan sliceSpan(std::int64_t size, std::int32_t start, std::int32_t count);

}  // namespace velkaro
