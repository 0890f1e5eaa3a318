#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velkaro {

struct WalkedFrames {
  std::int64_t samples = 0;
  int sampleRate = 0;
};

// Counts the frames of the MPEG audio stream in bytes [first, end) of an open file from their
// headers alone, without a decoder and without copying the song out of the page cache.
//
// The count is the one libmpg123's frame scan gives for the same bytes, and it is given only
// where the two cannot differ: a chain of whole frames of one MPEG version, layer, sample rate
// and channel count from `first` on, ending at `end` or in a frame cut short there, with a
// leading Info/Xing frame left out exactly as libmpg123 leaves it out. Anything else (bytes
// between frames, a free-format or reserved header, a stream that changes format, trailing
// junk, very short streams, a file that shrinks or cannot be read while it is walked) gives
// nothing, and the caller asks libmpg123.
//
// `head` holds the stream's first `headSize` bytes, at least the whole first frame.
std::optional<WalkedFrames> walkFrameHeaders(int fd, std::int64_t first, std::int64_t end,
                                             const std::uint8_t* head, std::size_t headSize);

}  // namespace velkaro
