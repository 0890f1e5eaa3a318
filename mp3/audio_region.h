#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace velkaro {

// Reads up to `length` bytes at `offset` into `out`; returns how many it read (fewer only at the
// end of the file or on an error).
using ReadAt =
    std::function<std::size_t(std::int64_t offset, std::uint8_t* out, std::size_t length)>;

// The audio of a song file: [begin, end), without its leading ID3v2 tags (all of them, if there
// are several) and its trailing ID3v1, APEv2 and Lyrics3 tags. Without tags, the whole file.
struct AudioRegion {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// A leading ID3v2 tag that claims more bytes than the file has leaves an empty region: such a
// file holds no audio that could be told apart from the tag.
AudioRegion findAudioRegion(std::int64_t fileSize, const ReadAt& readAt);

}  // namespace velkaro
