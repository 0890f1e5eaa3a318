#include "mp3/level_change.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "mp3/frame_header.h"
#include "mp3/info_frame.h"
#include "mp3/lame_crc.h"

namespace velkaro {

int fadeSteps(double seconds, double length) {
  if (!(length > 0) || seconds >= length) return 0;
  if (!(seconds > 0)) return kQuietestSteps;
  const double steps = std::round(20.0 * std::log10(seconds / length) / kGainStepDb);
  return static_cast<int>(std::max(steps, static_cast<double>(kQuietestSteps + 1)));
}

namespace {
// Where a granule is heard, from the start of its slot in the decode: the decoder's transform
// overlaps it with the next granule's slot, and its synthesis filter bank lags further. Its
// centre comes out about 700 samples in; placed there, a fade over lame's songs lies within 1 dB
// of its curve, and within 3 dB where a granule's slot start was taken for it.
constexpr std::int64_t kGranuleHeard = kGranuleSamples + 128;
}  // namespace

GranuleSteps outputSteps(const CutLayout& layout, const OutputTiming& timing, int steps,
                         const Fades& fades) {
  if (!fades.any() || timing.sampleRate <= 0) {
    return [steps](const GranulePlace&) { return steps; };
  }
  // In samples of the output's decode, from its first audio frame's first sample.
  const std::int64_t decoded = layout.frames * timing.samplesPerFrame;
  const std::int64_t skipped =
      layout.gapless ? layout.gapless->delay + kDecoderDelay : std::int64_t{0};
  const std::int64_t played =
      decoded - (layout.gapless ? layout.gapless->delay + layout.gapless->padding : 0);
  const double rate = timing.sampleRate;
  return [=](const GranulePlace& place) {
    const auto fromEnd = static_cast<std::int64_t>(place.count - place.index);
    const std::int64_t centre = decoded - fromEnd * kGranuleSamples + kGranuleHeard - skipped;
    const int in = fadeSteps(static_cast<double>(centre) / rate, fades.inSeconds);
    const int out = fadeSteps(static_cast<double>(played - centre) / rate, fades.outSeconds);
    if (in == kQuietestSteps || out == kQuietestSteps) return kQuietestSteps;
    return steps + in + out;
  };
}

std::optional<LevelChanged> changeLevel(CutLayout& layout, int tagSteps,
                                        const GranuleSteps& stepsOf, const ReadAt& readAt,
                                        bool& readFailed) {
  if (!layout.framesBegin || !layout.headerPiece) return std::nullopt;
  const std::int64_t begin = *layout.framesBegin;
  const std::int64_t end = layout.copiedEnd;
  if (end <= begin) return std::nullopt;
  std::vector<std::uint8_t> frames(static_cast<std::size_t>(end - begin));
  if (readAt(begin, frames.data(), frames.size()) != frames.size()) {
    readFailed = true;
    return std::nullopt;
  }
  const GainChange change = changeRunGains(frames, stepsOf);
  if (!change.done()) return std::nullopt;

  std::vector<std::uint8_t> header = layout.pieces[*layout.headerPiece].bytes;
  const std::optional<MpegFrameHeader> format = parseMpegFrameHeader(header);
  if (!format) return std::nullopt;
  if (lameMusicCrc(header, *format)) {
    // The music is every byte after the header frame up to these frames' end: what the pieces
    // put before the frames (a silent frame, the end of a frame the cut completes), then the
    // frames. The CRC of the two runs comes from theirs.
    std::uint16_t before = 0;
    for (std::size_t i = *layout.headerPiece + 1; i < layout.pieces.size(); ++i) {
      const CutPiece& piece = layout.pieces[i];
      if (!piece.bytes.empty()) {
        before = lameCrc(piece.bytes, before);
        continue;
      }
      const std::int64_t count = std::min(piece.offset + piece.count, begin) - piece.offset;
      if (count <= 0) break;
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
      if (readAt(piece.offset, bytes.data(), bytes.size()) != bytes.size()) {
        readFailed = true;
        return std::nullopt;
      }
      before = lameCrc(bytes, before);
      if (piece.offset + piece.count >= begin) break;
    }
    const auto crc = static_cast<std::uint16_t>(
        lameCrcAfterZeros(before, static_cast<std::int64_t>(frames.size())) ^ lameCrc(frames));
    // A "MP3 Gain" field that cannot hold the sum is left as it was; the CRC is still made
    // right.
    if (!setLameLevel(header, *format, crc, tagSteps)) setLameLevel(header, *format, crc, 0);
  }

  // The song's bytes [begin, end) come from memory now; whatever the pieces copied before
  // `begin` (bytes that complete a frame made for the output) they still copy.
  std::vector<CutPiece> pieces;
  bool placed = false;
  for (std::size_t i = 0; i < layout.pieces.size(); ++i) {
    const CutPiece& piece = layout.pieces[i];
    if (i == *layout.headerPiece) {
      pieces.push_back({0, 0, header});
      continue;
    }
    const std::int64_t pieceEnd = piece.offset + piece.count;
    if (!piece.bytes.empty() || pieceEnd <= begin || piece.offset >= end) {
      pieces.push_back(piece);
      continue;
    }
    if (piece.offset < begin) pieces.push_back({piece.offset, begin - piece.offset, {}});
    if (!placed) {
      pieces.push_back({0, 0, std::exchange(frames, {})});
      placed = true;
    }
    if (pieceEnd > end) pieces.push_back({end, pieceEnd - end, {}});
  }
  if (!placed) return std::nullopt;
  layout.pieces = std::move(pieces);
  return LevelChanged{change.granules, change.clamped};
}

}  // namespace velkaro
