// Walks the MPEG frames of an arbitrary file image (file_image.h), as the song meter does
// before it measures.
//
// Whatever the bytes, the frames found must be frames: in order and apart, inside the audio
// region and the first within 64 KB of its start, each at a header of the first frame's layer,
// of its part's version and sample rate, whose length is the one recorded; the parts' changes
// come in order, each where a frame of another format starts. The playing time is never negative
// and never longer than the frames' bytes can carry: the lowest bitrate, 8 kbit/s, is one byte a
// millisecond, give or take a frame length rounded down. A read that comes back short gives no
// stream at all, and the same image walks the same again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "mp3/audio_region.h"
#include "mp3/stream_scan.h"
#include "mp3/timeline.h"
#include "tests/fuzz/file_image.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool sameFrames(const velkaro::MpegStream& a, const velkaro::MpegStream& b) {
  return a.frames == b.frames && a.lengths == b.lengths && a.infoFrame == b.infoFrame &&
         velkaro::playingTimeMs(a) == velkaro::playingTimeMs(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velkaro::fuzz::FileImage file(data, size);
  if (file.size < 0) return 0;
  const velkaro::ReadAt readAt = file.reader();
  const velkaro::AudioRegion region = velkaro::findAudioRegion(file.size, readAt);
  bool readFailed = false;
  const std::optional<velkaro::MpegStream> stream =
      velkaro::scanMpegStream(region, readAt, readFailed);
  if (readFailed) FUZZ_REQUIRE(!stream && file.held < file.size);
  if (!stream) return 0;

  FUZZ_REQUIRE(stream->frames.size() == stream->lengths.size());
  FUZZ_REQUIRE(stream->audioFrames() > 0);
  FUZZ_REQUIRE(stream->frames[0] < region.begin + 64 * 1024);
  std::int64_t bytes = 0;
  std::int64_t end = region.begin;
  for (std::size_t i = 0; i < stream->frames.size(); ++i) {
    FUZZ_REQUIRE(stream->frames[i] >= end);
    end = stream->frameEnd(i);
    FUZZ_REQUIRE(end <= region.end && end <= file.held);
    const auto header = velkaro::parseMpegFrameHeader(
        {file.bytes + stream->frames[i], static_cast<std::size_t>(file.held - stream->frames[i])});
    FUZZ_REQUIRE(header.has_value());
    FUZZ_REQUIRE(header->length == stream->lengths[i]);
    const velkaro::MpegFrameHeader& part = stream->formatOf(i);
    FUZZ_REQUIRE(header->layer == stream->format.layer && header->version == part.version &&
                 header->sampleRate == part.sampleRate);
    bytes += stream->lengths[i];
  }
  FUZZ_REQUIRE(std::memcmp(stream->formatHeader.data(), file.bytes + stream->frames[0], 4) == 0);
  std::size_t after = 0;
  for (const velkaro::FormatChange& change : stream->formatChanges) {
    FUZZ_REQUIRE(change.frame > after && change.frame < stream->frames.size());
    const velkaro::MpegFrameHeader& before = stream->formatOf(change.frame - 1);
    FUZZ_REQUIRE(before.version != change.format.version ||
                 before.sampleRate != change.format.sampleRate);
    after = change.frame;
  }

  const std::int64_t samples = velkaro::playedSamples(*stream);
  FUZZ_REQUIRE(samples >= 0 && samples <= stream->audioFrames() * 1152);
  const std::int32_t ms = velkaro::playingTimeMs(*stream);
  FUZZ_REQUIRE(ms >= 0 && ms <= bytes + bytes / 20 + 1);

  bool again = false;
  const std::optional<velkaro::MpegStream> second = velkaro::scanMpegStream(region, readAt, again);
  FUZZ_REQUIRE(second && sameFrames(*stream, *second));
  return 0;
}
