#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velkaro {

// The bytes to keep: start is the 1-based position of the first kept byte, count the number of
// bytes kept. Either may lie outside the file; sliceBytes clamps them.
struct TrimRange {
  std::int32_t start;
  std::int32_t count;
};

// The length test: true when the head and tail seconds together do not exceed the song's
// length, with a tolerance of 1e-7 ms.
bool trimFits(std::string_view headText, std::string_view tailText, std::int32_t lengthMs);

// Converts the head and tail seconds into a byte range, assuming the bytes are spread evenly
// over the playing time. A lengthMs of 0 gives {0, 0}.
TrimRange computeTrimRange(std::int32_t fileSize, std::int32_t lengthMs, std::string_view headText,
                           std::string_view tailText);

// Where sliceBytes takes its bytes from in data of `size` bytes: a 0-based offset and a count,
// both within the data.
struct SliceSpan {
  std::int64_t offset;
  std::int64_t count;
};
SliceSpan sliceSpan(std::int64_t size, std::int32_t start, std::int32_t count);

using ByteBuffer = std::vector<std::uint8_t>;

// Copies count bytes from the 1-based position start, both clamped to the data.
ByteBuffer sliceBytes(std::span<const std::uint8_t> bytes, std::int32_t start, std::int32_t count);

}  // namespace velkaro
