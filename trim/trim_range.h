#pragma once

#include <cstdint>
#include <string_view>

#include "trim/decimal.h"

namespace velkaro {

// The bytes to keep: start is the 1-based position of the first kept byte, count the number of
// bytes kept. Either may lie outside the file; sliceSpan clamps them.
struct TrimRange {
  std::int32_t start;
  std::int32_t count;
};

// The seconds to drop at the head and at the tail, read once per command from the texts of the
// two fields (or of velkaro-trim's options).
struct TrimTimes {
  Decimal head;
  Decimal tail;
};
TrimTimes readTrimTimes(std::string_view headText, std::string_view tailText);

// The length test: true when the head and tail seconds together do not exceed the song's
// length, with a tolerance of 1e-7 ms.
bool trimFits(const TrimTimes& seconds, std::int32_t lengthMs);

// Converts the head and tail seconds into a byte range, assuming the bytes are spread evenly
// over the playing time. A lengthMs of 0 gives {0, 0}.
TrimRange computeTrimRange(std::int32_t fileSize, std::int32_t lengthMs, const TrimTimes& seconds);

// The bytes a range keeps of data of `size` bytes: a 0-based offset and a count, both within the
// data. The 1-based start and the count are clamped to the data; a negative count keeps nothing.
struct SliceSpan {
  std::int64_t offset;
  std::int64_t count;
};
SliceSpan sliceSpan(std::int64_t size, std::int32_t start, std::int32_t count);

}  // namespace velkaro
