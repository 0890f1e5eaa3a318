#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/float_decoder.h"
#include "mp3/audio_region.h"
#include "mp3/stream_scan.h"
#include "mp3/timeline.h"

namespace velkaro {

// The search for silence hears every song as two channels: a mono song's one channel is on both.
inline constexpr int kEdgeChannels = 2;

// A decoder of a song's frames with libmpg123, fed with the bytes of the frames alone: the walk
// already knows where they are, and junk between them never reaches the decoder.
class FrameDecoder {
 public:
  explicit FrameDecoder(int sampleRate);

  bool usable() const { return m_decoder.usable(); }

  // Decodes the frames [from, to) afresh and gives their samples, `samplesPerFrame` for each
  // frame, each as kEdgeChannels values; a frame the decoder gives nothing for is silence.
  bool decode(const MpegStream& stream, std::size_t from, std::size_t to, const ReadAt& readAt,
              std::vector<float>& out, bool& readFailed);

 private:
  FloatDecoder m_decoder;
  mpg123_handle* m_handle;
  std::vector<std::uint8_t> m_bytes;  // kept from one stretch to the next, as is its memory
};

// The samples of a song's timeline, decoded from the frames that hold them: the search for
// silence decodes a song's ends with it, from each end inward only as far as its audio.
class TimelineDecoder {
 public:
  TimelineDecoder(const MpegStream& stream, const SongTimeline& timeline, const ReadAt& readAt);

  bool usable() const { return m_decoder.usable(); }

  // Appends the samples [first, end) to `out`, each as kEdgeChannels values, in order, or from
  // the last sample to the first where `backwards`.
  bool decode(std::int64_t first, std::int64_t end, bool backwards, std::vector<float>& out,
              bool& readFailed);

 private:
  bool emptyFrame(std::size_t frame, bool& readFailed) const;
  std::size_t warmUpFrom(std::size_t frame) const;

  const MpegStream& m_stream;
  const SongTimeline& m_timeline;
  const ReadAt& m_readAt;
  FrameDecoder m_decoder;
  std::size_t m_songFirst;
  std::vector<float> m_decoded;
};

}  // namespace velkaro
