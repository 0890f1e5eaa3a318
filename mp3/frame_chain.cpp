#include "mp3/frame_chain.h"

#include <algorithm>

#include "mp3/frame_header.h"

namespace velkaro {
namespace {

// The walk reads one header every few hundred bytes, each where the one before says, so every
// read would wait out a trip to memory on its own. Asking for bytes ahead of the walk lets those
// trips overlap, several times faster. Through frames of one bitrate the header some frames on
// is where the present frame's length says, give or take a padding byte per frame, and only its
// cache lines are asked for; elsewhere every line of the next few kilobytes is.
constexpr std::int64_t kPrefetchDistance = 4096;
constexpr std::int64_t kCacheLine = 64;
constexpr int kSteadyFrames = 8;
constexpr std::int64_t kFramesAhead = 16;

std::uintptr_t cacheLine(const std::uint8_t* p) {
  return reinterpret_cast<std::uintptr_t>(p) / kCacheLine;
}

}  // namespace

FrameChain::FrameChain(const std::uint8_t* firstHeader, std::int64_t streamSize)
    : m_streamBits(headerWord(firstHeader) & kStreamBits),
      m_mono(monoHeader(headerWord(firstHeader))),
      m_streamSize(streamSize) {
  // The lengths at every bitrate, with and without padding.
  for (int bitrate = 1; bitrate < 15; ++bitrate) {
    for (int padded = 0; padded < 2; ++padded) {
      m_lengths[bitrate][padded] =
          static_cast<std::int64_t>(frameLengthAt(firstHeader, bitrate, padded == 1));
    }
  }
}

FrameChain::Step FrameChain::walk(const std::uint8_t* bytes, std::int64_t from, std::int64_t to) {
  std::int64_t prefetched = m_next;
  std::uint32_t lastBitrate = 0;
  int steady = 0;
  while (m_next + 4 <= to) {
    const std::uint32_t header = headerWord(bytes + (m_next - from));
    const std::int64_t length = m_lengths[(header >> 12) & 15][(header >> 9) & 1];
    if ((header & kStreamBits) != m_streamBits || monoHeader(header) != m_mono || length == 0) {
      return Step::Broken;
    }
    const std::uint32_t bitrate = header & 0xF000;
    steady = bitrate == lastBitrate ? steady + 1 : 0;
    lastBitrate = bitrate;
    if (steady >= kSteadyFrames) {
      // Each frame on may be a padding byte longer or shorter than this one (Layer I pads by
      // four: its guesses miss more often, which costs only time).
      const std::int64_t expected = m_next + kFramesAhead * length;
      if (expected + kFramesAhead + 4 <= to) {
        const std::uint8_t* low = bytes + (expected - kFramesAhead - from);
        const std::uint8_t* high = low + 2 * kFramesAhead + 4;
        __builtin_prefetch(low);
        if (cacheLine(low) != cacheLine(high)) __builtin_prefetch(high);
      }
    } else {
      prefetched = std::max(prefetched, m_next);
      for (const std::int64_t ahead = std::min(to, m_next + kPrefetchDistance);
           prefetched < ahead; prefetched += kCacheLine) {
        __builtin_prefetch(bytes + (prefetched - from));
      }
    }
    // A last frame cut short has no body to read: the count ends before it.
    if (m_next + length > m_streamSize) return Step::Done;
    m_next += length;
    ++m_frames;
  }
  return m_streamSize - m_next < 4 ? Step::Done : Step::NeedMore;
}

}  // namespace velkaro
