// Finds the audio region and the first MPEG frame in an arbitrary file image. The first byte
// chooses how many bytes the file claims beyond those it holds (0 to 255, so reads near its
// end come back short, as from a file that shrank); the rest is the image.
//
// The region must lie within the file, the first frame within the region and at a frame header,
// every read must ask for a place in the file, and a frame header must describe a frame whose
// length fits its bitrate and sample rate.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tests/fuzz/fuzz_check.h"
#include "mp3/audio_region.h"

namespace {

void checkHeader(const velkaro::MpegFrameHeader& h) {
  FUZZ_REQUIRE(h.version == 0 || h.version == 2 || h.version == 3);
  FUZZ_REQUIRE(h.layer >= 1 && h.layer <= 3);
  FUZZ_REQUIRE(h.bitrate >= 8000 && h.bitrate <= 448000);
  const int base = h.sampleRate * (h.version == 3 ? 1 : h.version == 2 ? 2 : 4);
  FUZZ_REQUIRE(base == 44100 || base == 48000 || base == 32000);
  FUZZ_REQUIRE(h.samplesPerFrame == 384 || h.samplesPerFrame == 576 || h.samplesPerFrame == 1152);
  // A frame carries samplesPerFrame samples at the bitrate, give or take its padding slot.
  const double bytes = static_cast<double>(h.samplesPerFrame) * h.bitrate / 8.0 / h.sampleRate;
  FUZZ_REQUIRE(static_cast<double>(h.length) > bytes - 4.0 &&
               static_cast<double>(h.length) <= bytes + 4.0);
  FUZZ_REQUIRE(h.length > 4 && h.length <= 2881);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int64_t claimedExtra = data[0];
  const std::uint8_t* image = data + 1;
  const auto held = static_cast<std::int64_t>(size - 1);
  const std::int64_t fileSize = held + claimedExtra;

  const velkaro::ReadAt readAt = [&](std::int64_t offset, std::uint8_t* out, std::size_t length) {
    FUZZ_REQUIRE(offset >= 0 && offset <= fileSize);
    FUZZ_REQUIRE(length <= (std::size_t{1} << 20));
    if (offset >= held) return std::size_t{0};
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(length), held - offset));
    std::memcpy(out, image + offset, n);
    return n;
  };

  const velkaro::AudioRegion region = velkaro::findAudioRegion(fileSize, readAt);
  FUZZ_REQUIRE(region.begin >= 0 && region.begin <= region.end && region.end <= fileSize);

  const std::optional<std::int64_t> first = velkaro::findFirstMpegFrame(region, readAt);
  FUZZ_REQUIRE(velkaro::looksLikeMpegAudio(region, readAt) == first.has_value());
  if (first) {
    FUZZ_REQUIRE(*first >= region.begin && *first < region.end && *first + 4 <= held);
    const auto header = velkaro::parseMpegFrameHeader(image + *first);
    FUZZ_REQUIRE(header.has_value());
    checkHeader(*header);
  }
  if (held >= 4) {
    if (const auto header = velkaro::parseMpegFrameHeader(image)) checkHeader(*header);
  }
  return 0;
}
