#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mp3/audio_region.h"
#include "tests/fuzz/fuzz_check.h"

namespace velkaro::fuzz {

// A file made of a fuzz input: the first byte chooses how many bytes the file claims beyond
// those it holds (0 to 255, so reads near its end come back short, as from a file that shrank);
// the rest is what it holds. Every read must ask for a place in the file, and no more than a
// reader keeps in memory at once.
struct FileImage {
  const std::uint8_t* bytes = nullptr;
  std::int64_t held = 0;
  std::int64_t size = 0;

  // Empty input has no first byte: size -1.
  FileImage(const std::uint8_t* data, std::size_t length)
      : bytes(data + 1),
        held(static_cast<std::int64_t>(length) - 1),
        size(length == 0 ? -1 : held + data[0]) {}

  ReadAt reader() const {
    return [this](std::int64_t offset, std::uint8_t* out, std::size_t length) {
      FUZZ_REQUIRE(offset >= 0 && offset <= size);
      FUZZ_REQUIRE(length <= (std::size_t{1} << 20));
      if (offset >= held) return std::size_t{0};
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(length), held - offset));
      std::memcpy(out, bytes + offset, n);
      return n;
    };
  }
};

}  // namespace velkaro::fuzz
