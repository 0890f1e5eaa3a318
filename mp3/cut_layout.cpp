#include "mp3/cut_layout.h"

#include <algorithm>

#include "mp3/info_frame.h"

namespace velkaro {
namespace {

// The audio part of an output: what goes before the first kept frame of the song, and where in
// the output's stream (counted from its first byte) that frame lands.
struct StreamHead {
  std::vector<CutPiece> pieces;
  std::int64_t base = 0;         // the first kept audio frame's offset in the output stream
  std::int64_t extraFrames = 0;  // frames made for the output that play (a silent frame)
  std::vector<std::int64_t> madeStarts;  // where those frames start in the output stream
};

// A new header frame ahead of the kept audio, which starts `junk` bytes before its first whole
// frame: the tail of a frame the cut went through, whose header is gone, so that it could never
// be played. Those bytes become the unused end of the header frame where one is long enough;
// otherwise of a silent frame after it; otherwise they stay where they are, and decoders step
// over them as they would over any junk.
StreamHead newHeader(const MpegStream& stream, std::int64_t keptBegin, std::int64_t first,
                     const InfoClaims& claimsSoFar, bool& haveHeader) {
  StreamHead head;
  const std::uint8_t* format = stream.formatHeader.data();
  const std::int64_t junk = first - keptBegin;
  const auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, junk));
  std::optional<std::size_t> length;
  if (junk <= static_cast<std::int64_t>(kMaxFrameLength)) length = headerFrameLength(format, room);
  if (length) {
    haveHeader = true;
    head.pieces.push_back({0, 0, makeHeaderFrame(format, *length, room, claimsSoFar)});
    head.pieces.push_back({keptBegin, junk, {}});
    head.base = static_cast<std::int64_t>(*length);
    return head;
  }
  length = headerFrameLength(format, 0);
  if (!length) {
    // A Layer I or II stream: no header its decoders would read.
    haveHeader = false;
    head.pieces.push_back({keptBegin, junk, {}});
    head.base = junk;
    return head;
  }
  haveHeader = true;
  head.pieces.push_back({0, 0, makeHeaderFrame(format, *length, 0, claimsSoFar)});
  head.base = static_cast<std::int64_t>(*length);
  const std::size_t side = sideInformationSize(stream.format);
  const std::optional<std::size_t> silent =
      junk <= static_cast<std::int64_t>(kMaxFrameLength) ? frameLengthFor(format, 4 + side + room)
                                                          : std::nullopt;
  if (silent) {
    std::vector<std::uint8_t> start = makeSilentFrameStart(format, *silent);
    start.resize(*silent - room, 0);
    head.pieces.push_back({0, 0, std::move(start)});
    head.madeStarts.push_back(head.base);
    head.extraFrames = 1;
    head.base += static_cast<std::int64_t>(*silent - room);
  }
  head.pieces.push_back({keptBegin, junk, {}});
  head.base += junk;
  return head;
}

}  // namespace

std::int64_t CutLayout::size() const {
  std::int64_t total = 0;
  for (const CutPiece& piece : pieces) total += piece.size();
  return total;
}

std::optional<CutLayout> layoutCut(const SongLayout& song, std::int64_t fileSize,
                                   std::int64_t keptBegin, std::int64_t keptEnd) {
  const MpegStream& stream = song.stream;
  const std::vector<std::int64_t>& frames = stream.frames;
  if (frames.empty() || keptEnd <= keptBegin) return std::nullopt;
  const auto i0 = static_cast<std::size_t>(
      std::lower_bound(frames.begin(), frames.end(), keptBegin) - frames.begin());
  const auto i1 = static_cast<std::size_t>(
      std::lower_bound(frames.begin(), frames.end(), keptEnd) - frames.begin());
  if (i1 <= i0) return std::nullopt;
  const std::size_t last = i1 - 1;
  const bool partial = stream.frameEnd(last) > keptEnd;
  const std::size_t wholeEnd = partial ? last : i1;
  const bool keepsInfo = stream.infoFrame && i0 == 0 && !song.infoFrame.empty();
  const std::size_t firstAudio = stream.infoFrame && i0 == 0 ? 1 : i0;
  if (wholeEnd <= firstAudio) return std::nullopt;  // no whole frame that plays
  const std::size_t audioEnd = partial ? last + 1 : wholeEnd;
  const auto keptFrames = static_cast<std::int64_t>(audioEnd - firstAudio);

  // A last frame the cut went through is made whole again with the rest of its bytes from the
  // song, so that a tag after it starts where a frame would and is not read as audio. Its side
  // information, already kept, names main data that runs to the frame's end: zeros in its place
  // would decode as noise, or make a decoder give up on the frame.
  std::vector<CutPiece> completion;
  std::int64_t completionBytes = 0;
  if (partial) {
    completionBytes = stream.frameEnd(last) - keptEnd;
    completion.push_back({keptEnd, completionBytes, {}});
  }

  // Where the kept audio frame of index `i` starts, counted from `base` for the first one.
  const std::int64_t first = frames[firstAudio];
  const auto keptStart = [&](std::int64_t base, std::int64_t i) {
    return base + frames[firstAudio + static_cast<std::size_t>(i)] - first;
  };

  CutLayout layout;
  std::vector<CutPiece> audio;
  std::optional<GaplessInfo> gapless;
  const bool tailCut = audioEnd < frames.size() || partial;
  if (keepsInfo) {
    const std::int64_t info = frames[0];
    const std::int64_t infoLength = stream.lengths[0];
    InfoClaims claims;
    claims.constantBitrate = stream.constantBitrate;
    claims.frames = static_cast<std::uint32_t>(keptFrames);
    claims.bytes = static_cast<std::uint32_t>(keptEnd - info + completionBytes);
    claims.toc = makeInfoToc(
        keptFrames, [&](std::int64_t i) { return keptStart(first - info, i); }, claims.bytes);
    if (keptBegin < info) audio.push_back({keptBegin, info - keptBegin, {}});
    std::vector<std::uint8_t> rewritten =
        rewriteInfoFrame(song.infoFrame, stream.format, claims, tailCut);
    // The header now agrees with the frames, so a player drops what its LAME tag says: the
    // encoder's delay, which still opens the stream, and no padding where the tail went.
    gapless = readLameGapless(rewritten.data(), rewritten.size(), stream.format);
    audio.push_back({0, 0, std::move(rewritten)});
    audio.push_back({info + infoLength, keptEnd - info - infoLength, {}});
    layout.frames = keptFrames;
  } else {
    InfoClaims claims;
    claims.constantBitrate = stream.constantBitrate;
    bool haveHeader = false;
    // Laid out once to learn where the frames land, then again with the counts filled in.
    StreamHead head = newHeader(stream, keptBegin, first, claims, haveHeader);
    const auto made = static_cast<std::int64_t>(head.madeStarts.size());
    claims.frames = static_cast<std::uint32_t>(keptFrames + head.extraFrames);
    claims.bytes = static_cast<std::uint32_t>(head.base + (keptEnd - first) + completionBytes);
    claims.toc = makeInfoToc(
        made + keptFrames,
        [&](std::int64_t i) {
          return i < made ? head.madeStarts[static_cast<std::size_t>(i)]
                          : keptStart(head.base, i - made);
        },
        claims.bytes);
    if (haveHeader) head = newHeader(stream, keptBegin, first, claims, haveHeader);
    audio = std::move(head.pieces);
    audio.push_back({first, keptEnd - first, {}});
    layout.frames = keptFrames + head.extraFrames;
  }
  audio.insert(audio.end(), completion.begin(), completion.end());

  const int perFrame = stream.format.samplesPerFrame;
  const int rate = stream.format.sampleRate;
  layout.lengthMs = samplesToMs(playedSamples(layout.frames, perFrame, gapless), rate);
  const std::int64_t firstIndex = static_cast<std::int64_t>(firstAudio) - (stream.infoFrame ? 1 : 0);
  layout.startMs = samplesToMs(firstIndex * perFrame, rate);
  layout.endMs = samplesToMs((firstIndex + keptFrames) * perFrame, rate);

  // The leading tags, their length frame saying the output's playing time.
  const AudioRegion& region = song.region;
  if (song.length) {
    for (TagPiece& piece : rewriteId3v2Length(*song.length, layout.lengthMs)) {
      layout.pieces.push_back({piece.offset, piece.count, std::move(piece.bytes)});
    }
    layout.pieces.push_back({song.length->tagSize, region.begin - song.length->tagSize, {}});
  } else {
    layout.pieces.push_back({0, region.begin, {}});
  }
  layout.pieces.insert(layout.pieces.end(), audio.begin(), audio.end());
  layout.pieces.push_back({region.end, fileSize - region.end, {}});
  std::erase_if(layout.pieces, [](const CutPiece& piece) { return piece.size() == 0; });
  return layout;
}

}  // namespace velkaro
