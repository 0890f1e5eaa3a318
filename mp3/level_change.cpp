#include "mp3/level_change.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "mp3/frame_header.h"
#include "mp3/info_frame.h"

namespace velkaro {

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
  // The LAME tag's CRC starts from zero and is linear: the music's new CRC is its old one with
  // the CRC of what changed, and all that changed lies in these frames, which end the music.
  const std::uint16_t before = lameCrc(frames.data(), frames.size());
  const GainChange change = changeRunGains(frames, stepsOf);
  if (!change.done()) return std::nullopt;
  const std::uint16_t after = lameCrc(frames.data(), frames.size());

  std::vector<std::uint8_t> header = layout.pieces[*layout.headerPiece].bytes;
  const std::optional<MpegFrameHeader> format = parseMpegFrameHeader(header);
  if (!format) return std::nullopt;
  if (const std::optional<std::uint16_t> music = lameMusicCrc(header, *format)) {
    const auto crc = static_cast<std::uint16_t>(*music ^ before ^ after);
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
      pieces.push_back({0, 0, std::move(frames)});
      placed = true;
    }
    if (pieceEnd > end) pieces.push_back({end, pieceEnd - end, {}});
  }
  if (!placed) return std::nullopt;
  layout.pieces = std::move(pieces);
  return LevelChanged{change.granules, change.clamped};
}

}  // namespace velkaro
