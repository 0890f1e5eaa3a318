/*
 * Decodes stretches of an MP3's frames into two-channel float samples for the silence search.
 * FrameDecoder reads the chosen frames' bytes through ReadAt, feeds them together to a freshly
 * opened libmpg123 feed, and lays each decoded frame at its place in a zero-filled buffer.
 * TimelineDecoder turns a span of timeline samples into frames and starts decoding earlier, so the
 * first wanted frame gets its overlap and bit reservoir. It skips leading frames that carry no
 * audio data and copies out the wanted samples, forwards or reversed. A failed read sets
 * readFailed; other decoder failures only return false.
 */
#include "core/edge_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <span>

#include "mp3/bytes.h"
#include "mp3/frame_header.h"

namespace velkaro {

FrameDecoder::FrameDecoder(int sampleRate)
    : m_decoder(sampleRate, MPG123_MONO | MPG123_STEREO), m_handle(m_decoder.handle()) {}

bool FrameDecoder::decode(const MpegStream& stream, std::size_t from, std::size_t to,
                          const ReadAt& readAt, std::vector<float>& out, bool& readFailed) {
  const auto perFrame = static_cast<std::size_t>(stream.format.samplesPerFrame);
  // Zero-filled first, so a frame the decoder skips or refuses stays as silence at its own place.
  out.assign((to - from) * perFrame * kEdgeChannels, 0.0F);
  std::vector<std::uint8_t>& bytes = m_bytes;
  bytes.clear();
  for (std::size_t frame = from; frame < to; ++frame) {
    const std::size_t at = bytes.size();
    bytes.resize(at + stream.lengths[frame]);
    if (!readExactly(readAt, stream.frames[frame],
                     std::span(bytes).subspan(at, stream.lengths[frame]))) {
      readFailed = true;
      return false;
    }
  }
  // Opening the feed anew on each call restarts libmpg123's frame count, so frame number 0 is
  // frame `from`.
  if (mpg123_open_feed(m_handle) != MPG123_OK ||
      mpg123_feed(m_handle, bytes.data(), bytes.size()) != MPG123_OK) {
    return false;
  }
  for (;;) {
    const FloatDecoder::Frame frame = m_decoder.nextFrame();
    // Once every fed byte is used up the result is MPG123_NEED_MORE or an error, which ends the
    // loop.
    if (frame.result != MPG123_OK) break;
    const int channels = frame.channels;
    if (channels < 1 || frame.number < 0 || static_cast<std::size_t>(frame.number) >= to - from) {
      continue;
    }
    const unsigned char* const audio = frame.audio;
    const std::size_t values = frame.size / sizeof(float);
    float* const into =
        out.data() + static_cast<std::size_t>(frame.number) * perFrame * kEdgeChannels;
    // Bounded by perFrame, so a frame that yields more values cannot spill into the next frame's
    // place.
    const std::size_t samples = std::min(perFrame, values / static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < samples; ++i) {
      for (int c = 0; c < kEdgeChannels; ++c) {
        // A mono frame sounds the same on both sides.
        const int from = std::min(c, channels - 1);
        // The offsets are in bytes because `audio` is unsigned char. For example, with stereo
        // input, i 3 and c 1 read value 7, while mono input reads value 3 for both sides.
        std::memcpy(into + i * kEdgeChannels + c, audio + (i * channels + from) * sizeof(float),
                    sizeof(float));
      }
    }
  }
  // Closes the feed, so the next call's open starts from nothing.
  mpg123_close(m_handle);
  return true;
}

TimelineDecoder::TimelineDecoder(const MpegStream& stream, const SongTimeline& timeline,
                                 const ReadAt& readAt)
    : m_stream(stream),
      m_timeline(timeline),
      m_readAt(readAt),
      m_decoder(timeline.sampleRate),
      m_songFirst(stream.infoFrame ? 1 : 0) {}

bool TimelineDecoder::decode(std::int64_t first, std::int64_t end, bool backwards,
                             std::vector<float>& out, bool& readFailed) {
  const std::int64_t perFrame = m_timeline.samplesPerFrame;
  // `skipped` shifts song samples to positions counted from the first decoded sample of frame
  // m_songFirst.
  const std::int64_t from = first + m_timeline.skipped;
  const std::int64_t to = end + m_timeline.skipped;
  const FrameRange held = framesOfSamples(m_stream, m_timeline, first, end);
  const std::size_t firstFrame = held.first;
  const std::size_t endFrame = std::min(m_stream.frames.size(), held.end);
  // Frames that carry no audio data, after one that carries none either, are silence: the
  // decode starts where the data does.
  std::size_t dataFrom = firstFrame > m_songFirst ? firstFrame - 1 : firstFrame;
  while (dataFrom < endFrame && emptyFrame(dataFrom, readFailed)) ++dataFrom;
  // A failed read in emptyFrame stops the loop above with readFailed set.
  if (readFailed) return false;
  const std::size_t warmUp = warmUpFrom(std::max(firstFrame, dataFrom));
  std::vector<float>& decoded = m_decoded;
  if (!m_decoder.decode(m_stream, warmUp, endFrame, m_readAt, decoded, readFailed)) {
    return false;
  }
  // Where empty frames pushed the decode past firstFrame, zeros stand in for them, so indices
  // still count from firstFrame.
  if (warmUp > firstFrame) {
    decoded.insert(decoded.begin(),
                   (warmUp - firstFrame) * static_cast<std::size_t>(perFrame) * kEdgeChannels,
                   0.0F);
  }
  // With warmUp 5, firstFrame 8, m_songFirst 1 and perFrame 1152, decodedFirst is 4608, so a
  // `from` of 10000 begins at sample 5392 of `decoded`.
  const std::int64_t decodedFirst =
      static_cast<std::int64_t>(std::min(warmUp, firstFrame) - m_songFirst) * perFrame;
  const std::int64_t begin = from - decodedFirst;
  const std::int64_t stop = std::min<std::int64_t>(
      to - decodedFirst, static_cast<std::int64_t>(decoded.size() / kEdgeChannels));
  out.reserve(out.size() +
              static_cast<std::size_t>(std::max<std::int64_t>(0, stop - begin)) * kEdgeChannels);
  for (std::int64_t i = begin; i < stop; ++i) {
    // Reversed: with begin 10 and stop 13, the samples go out as 12, 11, 10.
    const std::int64_t at = backwards ? stop - 1 - (i - begin) : i;
    const auto sample = decoded.begin() + at * kEdgeChannels;
    out.insert(out.end(), sample, sample + kEdgeChannels);
  }
  return true;
}

bool TimelineDecoder::emptyFrame(std::size_t frame, bool& readFailed) const {
  std::array<std::uint8_t, 40> side{};
  const std::size_t length = std::min<std::size_t>(side.size(), m_stream.lengths[frame]);
  if (!readExactly(m_readAt, m_stream.frames[frame], std::span(side).first(length))) {
    readFailed = true;
    return false;
  }
  // Six bytes of header and check word precede the side information; a frame too short to hold
  // both is never counted as empty.
  return length >= 6 + sideInformationSize(m_stream.formatOf(frame)) &&
         carriesNoAudioData(side, m_stream.formatOf(frame));
}

// The frame to start decoding at so that `frame` decodes as in the whole song: the frames whose
// overlap it adds, and before them the bit reservoir those reach back for.
std::size_t TimelineDecoder::warmUpFrom(std::size_t frame) const {
  // The subtraction is capped by frame - m_songFirst, so with frame 2 and m_songFirst 1 the start
  // goes no lower than 1.
  std::size_t start = frame - std::min(warmUpFrames(m_stream.format), frame - m_songFirst);
  // Only what follows a frame's header, check word and side information holds audio data.
  std::int64_t reservoir = 0;
  // Each earlier frame adds its payload bytes, until the reservoir limit or the song's first frame
  // is reached.
  while (start > m_songFirst && reservoir < reservoirLimit(m_stream.format)) {
    --start;
    reservoir += static_cast<std::int64_t>(m_stream.lengths[start]) - 6 -
                 static_cast<std::int64_t>(sideInformationSize(m_stream.formatOf(start)));
  }
  return start;
}

}  // namespace velkaro
