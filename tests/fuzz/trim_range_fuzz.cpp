// Drives the length test, the range computation and the slicing with arbitrary figures and
// field texts. The input is a 26-byte header (little-endian: file size, length in ms, start and
// count as 32-bit, a data size as 64-bit, a buffer size as 16-bit; missing bytes are 0) and
// then the head text, a NUL byte and the tail text.
//
// Beyond the sanitizers it checks what the figures mean: a slice never leaves the data and
// a head that fits in the song starts
// within the file and no count exceeds the file beyond the ratio's rounding; a head and tail of
// zero keep the whole file; and the length test agrees with the sum of the fields up to
// rounding.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "trim/decimal.h"
#include "trim/trim_range.h"

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  template <typename T>
  T take() {
    unsigned char bytes[sizeof(T)] = {};
    const std::size_t n = std::min(sizeof(T), m_size - m_pos);
    std::memcpy(bytes, m_data + m_pos, n);
    m_pos += n;
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  std::string_view rest() const {
    return {reinterpret_cast<const char*>(m_data + m_pos), m_size - m_pos};
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

void checkSpan(std::int64_t size, std::int32_t start, std::int32_t count) {
  const velkaro::SliceSpan span = velkaro::sliceSpan(size, start, count);
  FUZZ_REQUIRE(span.offset >= 0 && span.offset <= size);
  FUZZ_REQUIRE(span.count >= 0 && span.count <= size - span.offset);
  const std::int64_t offset =
      std::int64_t{start} <= 0 ? 0 : std::min(std::int64_t{start} - 1, size);
  FUZZ_REQUIRE(span.offset == offset);
  FUZZ_REQUIRE(span.count == std::min<std::int64_t>(std::max(count, 0), size - offset));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const auto fileSize = in.take<std::int32_t>();
  const auto lengthMs = in.take<std::int32_t>();
  const auto start = in.take<std::int32_t>();
  const auto count = in.take<std::int32_t>();
  const std::int64_t dataSize = in.take<std::uint64_t>() >> 1;  // any size a file can have
  const auto bufferSize = in.take<std::uint16_t>();
  const std::string_view texts = in.rest();
  const std::size_t nul = texts.find('\0');
  const std::string_view head = texts.substr(0, nul);
  const std::string_view tail = nul == std::string_view::npos ? "" : texts.substr(nul + 1);

  checkSpan(dataSize, start, count);
  checkSpan(bufferSize, start, count);

  const velkaro::Decimal headValue = velkaro::readDecimal(head);
  const velkaro::Decimal tailValue = velkaro::readDecimal(tail);

  // The length test: within a relative 1e-12 of the sum, it must say what the sum says.
  const velkaro::TrimTimes seconds{headValue, tailValue};
  const bool fits = velkaro::trimFits(seconds, lengthMs);
  FUZZ_REQUIRE(fits == velkaro::trimFits({tailValue, headValue}, lengthMs));
  const long double sumMs = (static_cast<long double>(headValue.wide) + tailValue.wide) * 1000.0L;
  if (std::isfinite(sumMs)) {
    const long double slack = 1e-12L * std::max(std::fabs(sumMs), std::fabs((long double)lengthMs));
    if (sumMs > lengthMs + slack + 1e-7L) FUZZ_REQUIRE(!fits);
    if (sumMs <= lengthMs - slack) FUZZ_REQUIRE(fits);
  }

  const velkaro::TrimRange range = velkaro::computeTrimRange(fileSize, lengthMs, seconds);
  if (lengthMs == 0) FUZZ_REQUIRE(range.start == 0 && range.count == 0);

  // A float ratio is at most 2^-24 above the true one, so with a file this far below 2^31 no
  // figure can wrap when it stays within the song.
  constexpr std::int32_t kRoomy = std::numeric_limits<std::int32_t>::max() - 1024;
  if (fileSize >= 0 && fileSize <= kRoomy && lengthMs > 0) {
    const std::int64_t bound = std::int64_t{fileSize} + (fileSize >> 23) + 1;
    if (headValue.wide >= 0 && headValue.wide * 1000.0 <= lengthMs) {
      FUZZ_REQUIRE(range.start >= 0 && range.start <= bound);
    }
    // A count below zero keeps only its low 32 bits, as the start does, so only fields that fit
    // in the song bound it.
    const double narrowSumMs =
        (static_cast<double>(headValue.narrow) + static_cast<double>(tailValue.narrow)) * 1000.0;
    if (headValue.narrow >= 0 && tailValue.narrow >= 0 && narrowSumMs <= lengthMs) {
      FUZZ_REQUIRE(range.count >= 0 && range.count <= bound);
    }
    if (headValue.narrow == 0 && tailValue.narrow == 0 && headValue.wide == 0) {
      FUZZ_REQUIRE(range.start == 0);
      FUZZ_REQUIRE(std::llabs(std::int64_t{range.count} - fileSize) <= (fileSize >> 23) + 1);
    }
  }

  if (fileSize >= 0) checkSpan(fileSize, range.start, range.count);
  return 0;
}
