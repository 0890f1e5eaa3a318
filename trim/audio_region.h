#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velkaro {

// Reads up to `length` bytes at `offset` into `out`; returns how many it read (fewer only at the
// end of the file or on an error).
using ReadAt = std::function<std::size_t(std::int64_t offset, std::uint8_t* out, std::size_t length)>;

// The audio of a song file: [begin, end), without its leading ID3v2 tags (all of them, if there
// are several) and its trailing ID3v1, APEv2 and Lyrics3 tags. Without tags, the whole file.
struct AudioRegion {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

AudioRegion findAudioRegion(std::int64_t fileSize, const ReadAt& readAt);

// Whether MPEG audio frames begin near the start of the audio region: a run of consistent frame
// headers within reach of a partial first frame. Any file this rejects is not an MP3.
bool looksLikeMpegAudio(const AudioRegion& region, const ReadAt& readAt);

}  // namespace velkaro
