// Finds the audio region and the first MPEG frame in an arbitrary file image (file_image.h).
//
// The region must lie within the file, the first frame within the region and at a frame header,
// and a frame header must describe a frame whose length fits its bitrate and sample rate.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mp3/audio_region.h"
#include "mp3/stream_scan.h"
#include "tests/fuzz/file_image.h"
#include "tests/fuzz/fuzz_check.h"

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
  const velkaro::fuzz::FileImage file(data, size);
  if (file.size < 0) return 0;
  const std::uint8_t* image = file.bytes;
  const std::int64_t held = file.held;
  const std::int64_t fileSize = file.size;
  const velkaro::ReadAt readAt = file.reader();

  const velkaro::AudioRegion region = velkaro::findAudioRegion(fileSize, readAt);
  FUZZ_REQUIRE(region.begin >= 0 && region.begin <= region.end && region.end <= fileSize);

  const std::optional<std::int64_t> first = velkaro::findFirstMpegFrame(region, readAt);
  FUZZ_REQUIRE(velkaro::looksLikeMpegAudio(region, readAt) == first.has_value());
  if (first) {
    FUZZ_REQUIRE(*first >= region.begin && *first < region.end && *first + 4 <= held);
    const auto header = velkaro::parseMpegFrameHeader(
        {image + *first, static_cast<std::size_t>(held - *first)});
    FUZZ_REQUIRE(header.has_value());
    checkHeader(*header);
  }
  if (held >= 4) {
    if (const auto header = velkaro::parseMpegFrameHeader({image, 4})) checkHeader(*header);
  }
  return 0;
}
