#include "mp3/cut_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "mp3/info_frame.h"
#include "mp3/lame_crc.h"
#include "mp3/song_window.h"
#include "mp3/timeline.h"

namespace velkaro {
namespace {

// The audio data of the frames before `from` that the frames from `from` to `end` reach back
// for (the bit reservoir), as far as the song has it: where the copied frames' data begins
// before the first of them, which no longer has the frames before it.
std::vector<std::uint8_t> reservoirFor(const MpegStream& stream, std::size_t firstAudio,
                                       std::size_t from, std::size_t end, SongWindow& bytes) {
  const MpegFrameHeader& format = stream.formatOf(from);
  // Where a frame's audio data starts, and how far before that it begins. The size of its side
  // information goes by its own channel mode, which may change from frame to frame.
  struct Data {
    std::int64_t start = 0;
    int reach = 0;
  };
  const auto dataOf = [&](std::size_t i) -> std::optional<Data> {
    const std::span<const std::uint8_t> header = bytes.exactly(stream.frames[i], 8);
    if (header.empty()) return std::nullopt;
    MpegFrameHeader own = stream.formatOf(i);
    own.mono = monoHeader(headerWord(header.first<4>()));
    return Data{
        stream.frames[i] + static_cast<std::int64_t>(sideInformationStart(header.first<4>()) +
                                                     sideInformationSize(own)),
        mainDataBegin(header, own)};
  };
  // The song of another format that may follow starts afresh: its frames reach back for nothing
  // of this one, and this one's for nothing of it.
  firstAudio = std::max(firstAudio, stream.partStart(from));
  const std::size_t nextPart =
      stream.partStart(end - 1) == stream.partStart(from) ? end : stream.changeAfter(from)->frame;
  end = std::min(end, nextPart);
  // How far before the first copied frame the copied frames' data begins: each frame's reach
  // less the data of the copied frames before it.
  std::int64_t need = 0;
  std::int64_t ahead = 0;
  for (std::size_t i = from; i < end && ahead < reservoirLimit(format); ++i) {
    const std::optional<Data> data = dataOf(i);
    if (!data) return {};
    need = std::max<std::int64_t>(need, data->reach - ahead);
    ahead += stream.frameEnd(i) - data->start;
  }
  // Gathered from the back, frame by frame, as long as the frames follow each other; a frame
  // that starts the stream or follows a gap has none before it that a decoder would keep.
  std::vector<std::uint8_t> reservoir(static_cast<std::size_t>(need));
  std::int64_t have = 0;
  for (std::size_t i = from; i > firstAudio && have < need; --i) {
    const std::size_t before = i - 1;
    if (stream.frameEnd(before) != stream.frames[i]) break;
    const std::optional<Data> data = dataOf(before);
    if (!data) return {};
    const std::int64_t take = std::min(need - have, stream.frameEnd(before) - data->start);
    if (take <= 0) continue;
    const std::span<const std::uint8_t> tail =
        bytes.exactly(stream.frameEnd(before) - take, static_cast<std::size_t>(take));
    if (tail.empty()) return {};
    std::copy_n(tail.begin(), take, reservoir.end() - have - take);
    have += take;
  }
  reservoir.erase(reservoir.begin(), reservoir.end() - have);
  return reservoir;
}

// What a cut keeps of the stream, in frames and in the song's decoded samples.
struct Kept {
  std::int64_t begin = 0;  // the kept bytes [begin, end)
  std::int64_t end = 0;
  // The song's first audio frame, or where the song joined to it that the cut starts in starts:
  // samples are counted from there.
  std::size_t songFirst = 0;
  std::size_t firstAudio = 0;  // the first kept frame that plays
  std::size_t audioEnd = 0;    // past the last kept frame, the one the tail went through included
  std::size_t copied = 0;      // the first frame copied from the song, warm-up frames included
  std::int64_t completionBytes = 0;  // the rest of the frame the tail went through
  std::int64_t perFrame = 0;
  // The samples to play, numbered as the song's decode gives them from its first audio frame
  // before a gapless player drops any: those of the kept frames that the song itself plays.
  std::int64_t playFrom = 0;
  std::int64_t playTo = 0;
  // The kept frames reach into a song of another format joined after the first one: no delay
  // and padding in one format describe them, and the output's LAME tag names none.
  bool acrossFormats = false;

  std::int64_t samplesBefore(std::size_t frame) const {
    return (static_cast<std::int64_t>(frame) - static_cast<std::int64_t>(songFirst)) * perFrame;
  }
  // The delay and padding that make gapless players play [playFrom, playTo) of a stream of
  // `frames` frames whose first copied frame follows `made` frames made for the output.
  GaplessInfo gapless(std::int64_t made, std::int64_t frames) const {
    if (acrossFormats) return {};
    const std::int64_t shift = made * perFrame - samplesBefore(copied);
    return {static_cast<int>(playFrom + shift) - kDecoderDelay,
            static_cast<int>(frames * perFrame - (playTo + shift)) + kDecoderDelay};
  }
};

// The audio part of an output: its pieces, its audio frames and its header frame as written.
struct Audio {
  std::vector<CutPiece> pieces;
  std::int64_t frames = 0;
  std::vector<std::uint8_t> headerFrame;
  // Where the song's bytes it copies start.
  std::int64_t copiedBegin = 0;
};

// The song's own header frame is kept, its counts and LAME tag rewritten: the song's delay
// still opens the stream, and the padding says where the kept frames end.
Audio rewriteSongHeader(const SongLayout& song, const Kept& kept, SongWindow& bytes) {
  const MpegStream& stream = song.stream;
  const std::vector<std::int64_t>& frames = stream.frames;
  const std::int64_t info = frames[0];
  const std::int64_t musicFrom = info + stream.lengths[0];
  const auto keptFrames = static_cast<std::int64_t>(kept.audioEnd - kept.firstAudio);
  InfoClaims claims;
  claims.constantBitrate = stream.constantBitrate;
  claims.frames = static_cast<std::uint32_t>(keptFrames);
  claims.bytes = static_cast<std::uint32_t>(kept.end - info + kept.completionBytes);
  claims.toc = makeInfoToc(
      keptFrames,
      [&](std::int64_t i) { return frames[kept.firstAudio + static_cast<std::size_t>(i)] - info; },
      claims.bytes);
  claims.gapless = kept.gapless(0, keptFrames);
  claims.musicCrc =
      bytes.crc(stream.crcTrail, musicFrom, kept.end + kept.completionBytes - musicFrom, 0);
  // Junk kept ahead of the header frame is left out, as junk no frame made here carries is: at
  // the start of the output it could read as the signature of another kind of file.
  Audio audio;
  audio.headerFrame = rewriteInfoFrame(song.infoFrame, stream.format, claims);
  audio.pieces.push_back({0, 0, audio.headerFrame});
  audio.pieces.push_back({musicFrom, kept.end - musicFrom, {}});
  audio.frames = keptFrames;
  audio.copiedBegin = info;
  return audio;
}

// A new header frame, a silent frame where one is needed, then the song's frames from the first
// copied one. Empty where reading fails (`bytes` says so) or no frame holds what must go ahead.
std::optional<Audio> newHeader(const SongLayout& song, const Kept& kept, SongWindow& bytes) {
  const MpegStream& stream = song.stream;
  const std::vector<std::int64_t>& frames = stream.frames;
  const std::size_t copied = kept.copied;
  // The bytes of the kept slice ahead of the first copied frame: the tail of the frame before
  // the song's first audio frame (its header frame) or junk before the stream, which no frame
  // may leave loose.
  const std::int64_t junk = std::max<std::int64_t>(0, frames[copied] - kept.begin);
  const std::int64_t from = std::min(kept.begin, frames[copied]);
  const std::vector<std::uint8_t> reservoir =
      reservoirFor(stream, kept.songFirst, copied, kept.audioEnd, bytes);
  // The frames made here are like the first copied one, with a check word where it has one.
  const std::span<const std::uint8_t> first = bytes.exactly(frames[copied], 4);
  if (first.empty()) return std::nullopt;
  const std::array<std::uint8_t, 4> formatHeader{first[0], first[1], first[2], first[3]};
  const bool junkFits = junk <= static_cast<std::int64_t>(kMaxFrameLength);
  const auto room = static_cast<std::size_t>(junkFits ? junk : 0);
  // Made for the channel mode of the frame they stand before: its side information's size.
  // The song read again is not the song measured where no frame header stands there now.
  const std::optional<MpegFrameHeader> copiedFormat = parseMpegFrameHeader(formatHeader);
  if (!copiedFormat) {
    bytes.fail();
    return std::nullopt;
  }
  // A silent frame keeps four zeros after its side information: the song's bytes it carries
  // (the reservoir, junk) could start with "Info" or "Xing" there, and decoders would take the
  // frame for a header frame.
  const auto silentAhead =
      sideInformationStart(formatHeader) + sideInformationSize(*copiedFormat) + 4;

  // A silent frame carries the reservoir; a gapless player drops at least its decoder's delay,
  // so where the played samples start too early for that, a silent frame goes first. The junk
  // completes the last frame made here: the header frame where it is the only one, else the
  // silent frame. (Junk and reservoir never come together: junk is there only where the copied
  // frames start the song, and those reach back for nothing.)
  bool silent = !reservoir.empty() || kept.playFrom - kept.samplesBefore(copied) < kDecoderDelay;
  // The frames made here keep the bitrate of a stream of constant bitrate where the bytes fit:
  // readers then still take it for one.
  const bool constant = stream.constantBitrate;
  std::optional<std::size_t> headerLength;
  if (!silent && junkFits) headerLength = headerFrameLength(formatHeader, room, constant);
  const bool junkInHeader = headerLength.has_value() && room > 0;
  if (!headerLength) {
    headerLength = headerFrameLength(formatHeader, 0, constant);
    silent = silent || (junk > 0 && junkFits);
  }
  std::optional<std::size_t> silentLength;
  bool junkInSilent = false;
  if (silent) {
    if (junk > 0 && junkFits) {
      silentLength = frameLengthFor(formatHeader, silentAhead + room + reservoir.size(), constant);
      junkInSilent = silentLength.has_value();
    }
    if (!silentLength)
      silentLength = frameLengthFor(formatHeader, silentAhead + reservoir.size(), constant);
    if (!silentLength) return std::nullopt;
  }
  // Junk that no frame made here carries is left out: loose between these frames and the copied
  // ones, it would be searched for frames again, by decoders and by the song meter, and what
  // they found there (a short run of another format's frames that the song's walk took for junk)
  // is not what the header frame counts. The output starts then with the copied frames.
  const bool junkLoose = junk > 0 && !junkInHeader && !junkInSilent;
  const std::int64_t copyFrom = junkLoose ? frames[copied] : from;
  std::vector<std::uint8_t> silentFrame;
  if (silentLength) {
    const std::size_t tail = reservoir.size() + (junkInSilent ? room : 0);
    silentFrame = makeSilentFrameStart(formatHeader, *silentLength);
    silentFrame.resize(*silentLength - tail, 0);
    silentFrame.insert(silentFrame.end(), reservoir.begin(), reservoir.end());
  }
  const auto headerSize = static_cast<std::int64_t>(*headerLength);
  const std::int64_t base = headerSize + static_cast<std::int64_t>(silentLength.value_or(0));
  const std::int64_t made = silentLength ? 1 : 0;
  const auto copiedFrames = static_cast<std::int64_t>(kept.audioEnd - copied);

  InfoClaims claims;
  const int bitrateIndex = formatHeader[2] >> 4;
  const auto atStreamBitrate = [&](std::optional<std::size_t> length) {
    return !length || *length == frameLengthAt(formatHeader, bitrateIndex, false) ||
           *length == frameLengthAt(formatHeader, bitrateIndex, true);
  };
  claims.constantBitrate =
      constant && atStreamBitrate(headerLength) && atStreamBitrate(silentLength);
  claims.frames = static_cast<std::uint32_t>(made + copiedFrames);
  claims.bytes =
      static_cast<std::uint32_t>(base + (kept.end - frames[copied]) + kept.completionBytes);
  claims.toc = makeInfoToc(
      made + copiedFrames,
      [&](std::int64_t i) {
        return i < made
                   ? headerSize
                   : base + frames[copied + static_cast<std::size_t>(i - made)] - frames[copied];
      },
      claims.bytes);
  claims.gapless = kept.gapless(made, made + copiedFrames);
  if (stream.infoFrame && !song.infoFrame.empty()) {
    claims.encoderTag = readLameTag(song.infoFrame, stream.format);
  }
  const std::uint16_t silentCrc = lameCrc(silentFrame);
  const std::int64_t musicFrom = junkInHeader ? frames[copied] : copyFrom;
  claims.musicCrc =
      bytes.crc(stream.crcTrail, musicFrom, kept.end + kept.completionBytes - musicFrom, silentCrc);

  Audio audio;
  audio.headerFrame = makeHeaderFrame(formatHeader, *headerLength, junkInHeader ? room : 0, claims);
  audio.pieces.push_back({0, 0, audio.headerFrame});
  if (!silentFrame.empty()) audio.pieces.push_back({0, 0, std::move(silentFrame)});
  audio.pieces.push_back({copyFrom, kept.end - copyFrom, {}});
  audio.frames = made + copiedFrames;
  audio.copiedBegin = copyFrom;
  return audio;
}

// An ID3v1 tag: the last 128 bytes of a file, from "TAG" on.
constexpr std::int64_t kId3v1Size = 128;

// Whether the output made of `pieces` ends in what readers take for an ID3v1 tag: "TAG" 128 bytes
// before its end. An output that ends with its audio has it there only where a frame's data holds
// those bytes by chance; the song's readers, this program's meter included, would then drop the
// end of the audio. A read that fails sets `readFailed`.
bool endsLikeId3v1(const std::vector<CutPiece>& pieces, const ReadAt& readAt, bool& readFailed) {
  std::int64_t size = 0;
  for (const CutPiece& piece : pieces) size += piece.size();
  if (size < kId3v1Size) return false;
  std::int64_t at = size - kId3v1Size;  // the output's byte looked at next
  std::int64_t start = 0;               // where the current piece starts in the output
  for (const char letter : {'T', 'A', 'G'}) {
    std::size_t i = 0;
    while (i < pieces.size() && start + pieces[i].size() <= at) start += pieces[i++].size();
    if (i == pieces.size()) return false;
    const CutPiece& piece = pieces[i];
    std::uint8_t byte = 0;
    if (!piece.bytes.empty()) {
      byte = piece.bytes[static_cast<std::size_t>(at - start)];
    } else if (readAt(piece.offset + (at - start), &byte, 1) != 1) {
      readFailed = true;
      return false;
    }
    if (byte != static_cast<std::uint8_t>(letter)) return false;
    ++at;
    start = 0;
  }
  return true;
}

// The output of a cut that keeps `kept` of the song: the leading tags, the audio with the frames
// made for it, the trailing tags. `keepsInfo`: the song's own header frame is kept and rewritten.
std::optional<CutLayout> assembleCut(const SongLayout& song, std::int64_t fileSize,
                                     const Kept& kept, bool keepsInfo, const ReadAt& readAt,
                                     bool& readFailed) {
  const MpegStream& stream = song.stream;
  const std::size_t songFirst = stream.infoFrame ? 1 : 0;
  const std::size_t firstAudio = kept.firstAudio;
  const std::size_t audioEnd = kept.audioEnd;
  const auto keptFrames = static_cast<std::int64_t>(audioEnd - firstAudio);
  const std::int64_t keptBegin = kept.begin;
  const std::int64_t keptEnd = kept.end;
  const bool partial = kept.completionBytes > 0;
  const MpegFrameHeader& format = stream.formatOf(firstAudio);
  const bool layer3 = format.layer == 3;

  bool failed = false;
  // The song's bytes a window at a time: a cut looks at the few frames around its start.
  SongWindow bytes(readAt, fileSize, failed, SongWindow::kAround);
  std::optional<Audio> audio;
  if (keepsInfo) {
    audio = rewriteSongHeader(song, kept, bytes);
  } else if (layer3) {
    audio = newHeader(song, kept, bytes);
  } else {
    // A Layer I or II stream has no header frame its decoders would read, and no reservoir: the
    // kept bytes as they are, the tail of a frame the cut went through at their head included,
    // which decoders step over.
    audio = Audio{{{keptBegin, keptEnd - keptBegin, {}}}, keptFrames, {}, keptBegin};
  }
  if (failed) readFailed = true;
  if (!audio || failed) return std::nullopt;
  // A last frame the cut went through is made whole again with the rest of its bytes from the
  // song, so that a tag after it starts where a frame would and is not read as audio. Its side
  // information, already kept, names main data that runs to the frame's end: zeros in its place
  // would decode as noise, or make a decoder give up on the frame.
  if (partial) audio->pieces.push_back({keptEnd, kept.completionBytes, {}});

  CutLayout layout;
  layout.frames = audio->frames;
  layout.copiedBegin = audio->copiedBegin;
  layout.copiedEnd = kept.end + kept.completionBytes;
  const std::int64_t perFrame = kept.perFrame;
  const int rate = format.sampleRate;
  const std::vector<std::uint8_t>& header = audio->headerFrame;
  const auto roundMs = [](double ms) { return static_cast<std::int32_t>(std::llround(ms)); };
  if (kept.acrossFormats) {
    // Every frame plays, each at its own rate: the frames made ahead of the copied ones are of
    // the first copied frame's format, as is the header frame that plays nothing.
    const auto copied = static_cast<std::int64_t>(audioEnd - kept.copied);
    const MpegFrameHeader& made = stream.formatOf(kept.copied);
    layout.lengthMs =
        roundMs(framesMs(stream, kept.copied, audioEnd) + framesMs(audio->frames - copied, made));
  } else {
    std::optional<GaplessInfo> gapless;
    if (!header.empty()) {
      gapless = readLameGapless(header, *parseMpegFrameHeader(header));
    }
    layout.lengthMs =
        samplesToMs(playedSamples(layout.frames, static_cast<int>(perFrame), gapless), rate);
    layout.gapless = gapless;
  }
  if (stream.formatChanges.empty()) {
    const auto firstIndex = static_cast<std::int64_t>(firstAudio - songFirst);
    layout.startMs = samplesToMs(firstIndex * perFrame, rate);
    layout.endMs = samplesToMs((firstIndex + keptFrames) * perFrame, rate);
  } else {
    layout.startMs = roundMs(framesMs(stream, songFirst, firstAudio));
    layout.endMs = roundMs(framesMs(stream, songFirst, audioEnd));
  }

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
  layout.pieces.insert(layout.pieces.end(), audio->pieces.begin(), audio->pieces.end());
  layout.pieces.push_back({region.end, fileSize - region.end, {}});
  std::erase_if(layout.pieces, [](const CutPiece& piece) { return piece.size() == 0; });
  if (region.end == fileSize) {
    bool tagFailed = false;
    if (endsLikeId3v1(layout.pieces, readAt, tagFailed)) {
      // An empty tag after it says where the audio ends; its genre is none.
      std::vector<std::uint8_t> tag(kId3v1Size, 0);
      std::copy_n("TAG", 3, tag.begin());
      tag.back() = 0xFF;
      layout.pieces.push_back({0, 0, std::move(tag)});
    }
    if (tagFailed) {
      readFailed = true;
      return std::nullopt;
    }
  }
  if (!header.empty()) {
    const auto found = std::find_if(layout.pieces.begin(), layout.pieces.end(),
                                    [&](const CutPiece& piece) { return piece.bytes == header; });
    if (found != layout.pieces.end()) {
      layout.headerPiece = static_cast<std::size_t>(found - layout.pieces.begin());
    }
  }
  if (layer3) {
    layout.framesBegin =
        keepsInfo ? stream.frames[0] + stream.lengths[0] : stream.frames[kept.copied];
  }
  return layout;
}

}  // namespace

std::int64_t CutLayout::size() const {
  std::int64_t total = 0;
  for (const CutPiece& piece : pieces) total += piece.size();
  return total;
}

std::optional<CutLayout> layoutCut(const SongLayout& song, std::int64_t fileSize,
                                   std::int64_t keptBegin, std::int64_t keptEnd,
                                   const ReadAt& readAt, bool& readFailed) {
  const MpegStream& stream = song.stream;
  const std::vector<std::int64_t>& frames = stream.frames;
  if (frames.empty() || keptEnd <= keptBegin) return std::nullopt;
  const std::size_t i0 = stream.frameFrom(keptBegin);
  const std::size_t i1 = stream.frameFrom(keptEnd);
  if (i1 <= i0) return std::nullopt;
  const std::size_t last = i1 - 1;
  const bool partial = stream.frameEnd(last) > keptEnd;
  const std::size_t wholeEnd = partial ? last : i1;
  const std::size_t songFirst = stream.infoFrame ? 1 : 0;  // the song's first audio frame
  const bool keepsInfo = stream.infoFrame && i0 == 0 && !song.infoFrame.empty();
  const std::size_t firstAudio = std::max(i0, songFirst);  // the first kept frame that plays
  if (wholeEnd <= firstAudio) return std::nullopt;         // no whole frame that plays
  const std::size_t audioEnd = partial ? last + 1 : wholeEnd;

  // A song joined after the first one, of another format, counts its samples from its own first
  // frame.
  const std::size_t partFirst = stream.partStart(firstAudio);
  const bool firstPart = partFirst == 0;
  const MpegFrameHeader& format = stream.formatOf(firstAudio);
  const bool layer3 = format.layer == 3;
  Kept kept;
  kept.begin = keptBegin;
  // A cut that ends in junk after its last frame ends with that frame: the junk, now at the end
  // of the output's audio, would be searched for frames again, and a chance header there whose
  // frame reaches exactly to that end would pass for one.
  kept.end = partial ? keptEnd : std::min(keptEnd, stream.frameEnd(last));
  kept.songFirst = firstPart ? songFirst : partFirst;
  kept.firstAudio = firstAudio;
  kept.audioEnd = audioEnd;
  kept.completionBytes = partial ? stream.frameEnd(last) - keptEnd : 0;
  kept.perFrame = format.samplesPerFrame;
  kept.acrossFormats = stream.partStart(audioEnd - 1) != partFirst;
  // Frames before the first kept one go along to prime the decoder: frames of the same part,
  // for a decoder starts afresh where the format changes.
  const std::size_t warmUp =
      layer3 && !keepsInfo ? std::min(warmUpFrames(format), firstAudio - kept.songFirst) : 0;
  kept.copied = firstAudio - warmUp;
  kept.playFrom = kept.samplesBefore(firstAudio);
  kept.playTo = kept.samplesBefore(audioEnd);
  if (stream.gapless && firstPart) {
    kept.playFrom = std::max<std::int64_t>(kept.playFrom, stream.gapless->delay + kDecoderDelay);
  }
  if (const std::optional<GaplessInfo> own = trustedGapless(stream)) {
    kept.playTo =
        std::min<std::int64_t>(kept.playTo, std::int64_t{stream.info->frames} * kept.perFrame -
                                                own->padding + kDecoderDelay);
  }

  return assembleCut(song, fileSize, kept, keepsInfo, readAt, readFailed);
}

std::optional<CutLayout> layoutSampleCut(const SongLayout& song, std::int64_t fileSize,
                                         std::int64_t first, std::int64_t end, const ReadAt& readAt,
                                         bool& readFailed) {
  const MpegStream& stream = song.stream;
  const std::optional<SongTimeline> timeline = songTimeline(stream);
  if (!timeline || first < 0 || end <= first || end > timeline->samples) return std::nullopt;
  const std::int64_t perFrame = timeline->samplesPerFrame;
  const std::size_t songFirst = stream.infoFrame ? 1 : 0;
  const FrameRange held = framesOfSamples(stream, *timeline, first, end);
  const std::size_t firstAudio = held.first;
  const std::size_t audioEnd = held.end;
  if (audioEnd > stream.frames.size()) return std::nullopt;

  Kept kept;
  kept.songFirst = songFirst;
  kept.firstAudio = firstAudio;
  kept.audioEnd = audioEnd;
  kept.perFrame = perFrame;
  kept.copied = firstAudio - std::min(warmUpFrames(stream.format), firstAudio - songFirst);
  kept.begin = stream.frames[kept.copied];
  kept.end = stream.frameEnd(audioEnd - 1);
  // The played samples as the decode of the audio frames counts them.
  kept.playFrom = first + timeline->skipped;
  kept.playTo = end + timeline->skipped;
  // The LAME tag holds twelve bits of each; the frames kept keep both well within them.
  const GaplessInfo most = kept.gapless(1, static_cast<std::int64_t>(audioEnd - kept.copied) + 1);
  if (most.delay > 4095 || most.padding > 4095) return std::nullopt;

  std::optional<CutLayout> layout = assembleCut(song, fileSize, kept, false, readAt, readFailed);
  if (!layout) return std::nullopt;
  layout->startMs = samplesToMs(first, timeline->sampleRate);
  layout->endMs = samplesToMs(end, timeline->sampleRate);
  return layout;
}

}  // namespace velkaro
