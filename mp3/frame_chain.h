#pragma once

#include <cstdint>

namespace velkaro {

// The frames of one MPEG audio stream, followed header to header: each frame must keep the
// first frame's MPEG version, layer, sample rate and channel count, and have a bitrate whose
// length a header can give. The stream's bytes may be handed over in pieces.
class FrameChain {
 public:
  enum class Step { NeedMore, Done, Broken };

  // `firstHeader`: the stream's first four bytes; `streamSize`: its bytes in all.
  FrameChain(const std::uint8_t* firstHeader, std::int64_t streamSize);

  // Where the next frame's header is expected, counted from the stream's start.
  std::int64_t next() const { return m_next; }
  // The whole frames followed so far.
  std::int64_t frames() const { return m_frames; }

  // Follows the headers that lie in `bytes`, which hold the stream's bytes [from, to). Done once
  // the stream ends (a last frame cut short is not counted), Broken at a header that does not
  // continue the chain, NeedMore when the next header lies beyond `to`.
  Step walk(const std::uint8_t* bytes, std::int64_t from, std::int64_t to);

 private:
  std::uint32_t m_streamBits;
  bool m_mono;
  std::int64_t m_streamSize;
  // Free format (0) and the forbidden bitrate (15) stay 0: no length the walk could follow.
  std::int64_t m_lengths[16][2] = {};
  std::int64_t m_next = 0;
  std::int64_t m_frames = 0;
};

}  // namespace velkaro
