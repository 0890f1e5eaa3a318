#include "mp3/stream_scan.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

// The walk of a song's MPEG audio frames: where the first one starts, and every one after it as a
// decoder finds it.

namespace velkaro {
namespace {

// Junk ahead of the first frame (a program's header, a tag a tagger mangled) that decoders read
// past; a first frame further in is not looked for.
constexpr std::int64_t kLeadingJunk = 64 * 1024;
// A file cut at an arbitrary byte (this program's own output before it wrote clean edges)
// starts with the tail of a frame, and some taggers pad after the ID3v2 tag: within this reach a
// short run of frames is enough. Further in, a longer run must confirm the stream, so that the
// odd sync word in some other kind of file is not taken for it.
constexpr std::int64_t kNearStart = 8192;
constexpr int kFramesNearStart = 3;
constexpr int kFramesFurtherIn = 8;
// A run of frames that must follow a gap before the walk takes it up again. A decoder's
// resynchronisation checks that a frame's next header follows it; junk dense with sync words
// (every few bytes) holds such pairs, and short runs, by chance: a longer run is the song.
constexpr int kFramesAfterGap = 6;

// The stream a frame header belongs to: what stays the same from frame to frame (the sync word,
// version, layer and sample rate; the channel mode may change, as the standard lets it).
std::uint32_t keyOf(std::uint32_t header) { return header & kStreamBits; }

// The sync word and the layer: a song of another version or sample rate that follows is another
// part of the same file (songs joined end to end), which decoders play on; one of another layer
// is not.
constexpr std::uint32_t kLayerBits = 0xFFE60000;
bool sameLayer(std::uint32_t a, std::uint32_t b) { return (a & kLayerBits) == (b & kLayerBits); }

// A run of frames of another format must be this long (or end the region) before the walk takes
// it for the next part of a joined song rather than for junk.
constexpr int kFramesNewPart = 8;

// Frames without an Info/Xing header ahead, some way into the audio region, are a song's only
// where the bytes around them that are not zeros number at most this many times theirs. The runs
// that the programs and libraries of a Debian system hold by chance are mostly a twentieth of the
// bytes around them, seldom a tenth, and none reaches a third.
constexpr std::int64_t kForeignPerFrameByte = 4;
// The bytes around the frames are counted this many at a time.
constexpr std::int64_t kForeignStep = 64 * 1024;

// The length of the frame whose header is `header`, when it belongs to the stream `key`; 0
// otherwise.
std::size_t frameOfStream(std::span<const std::uint8_t, 4> header, std::uint32_t key) {
  if (keyOf(headerWord(header)) != key) return 0;
  const std::optional<MpegFrameHeader> frame = parseMpegFrameHeader(header);
  return frame ? frame->length : 0;
}

// How many frames of one stream follow each other from `offset`: `frames` where that many do,
// fewer where they end exactly where the region does, 0 otherwise.
int runLength(SongWindow& window, std::int64_t offset, std::int64_t end, int frames) {
  const std::span<const std::uint8_t> first = window.at(offset, 4);
  if (first.size() < 4 || first[0] != 0xFF || !parseMpegFrameHeader(first)) return 0;
  const std::uint32_t key = keyOf(headerWord(first.first<4>()));
  std::int64_t at = offset;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame > 0 && at == end) return frame;
    const std::span<const std::uint8_t> header = window.at(at, 4);
    if (header.size() < 4) return 0;
    const std::size_t length = frameOfStream(header.first<4>(), key);
    if (length == 0) return 0;
    at += static_cast<std::int64_t>(length);
    if (at > end) return 0;
  }
  return frames;
}

bool runAt(SongWindow& window, std::int64_t offset, std::int64_t end, int frames) {
  return runLength(window, offset, end, frames) > 0;
}

// The first place in [from, limit) where a run of `frames` frames starts. Given a `stream`, the
// run must be of it, or of another version or rate of its layer and `kFramesNewPart` long.
// A shorter run that ends the region is taken only where no whole run starts after it, and the
// longest of them: such a run may be a chance header whose frame length happens to reach the end
// (as where a cut ended the region after the song's frames), and the frames it covers are the
// song's.
std::optional<std::int64_t> findRun(SongWindow& window, std::int64_t from, std::int64_t limit,
                                    std::int64_t end, int frames, const std::uint32_t* stream,
                                    const DataFrom& dataFrom) {
  constexpr std::size_t kStep = 64 * 1024;
  std::optional<std::int64_t> shortRun;
  int shortLength = 0;
  for (std::int64_t offset = from; offset < limit;) {
    if (dataFrom) {
      // Three bytes back: a sync word may straddle the start of the data.
      const std::int64_t data = dataFrom(offset) - 3;
      if (data > offset) offset = std::min(data, limit);
      if (offset >= limit) break;
    }
    std::span<const std::uint8_t> block = window.at(offset, kStep + 4);
    const std::size_t size = block.size();
    if (size < 4) return shortRun;
    const std::size_t scan = std::min<std::size_t>(
        size - 3, static_cast<std::size_t>(std::min<std::int64_t>(limit - offset, kStep)));
    for (std::size_t i = 0; i < scan; ++i) {
      // Gaps are mostly zeros or other bytes that start no frame: skipped a block at a time.
      const void* sync = std::memchr(block.data() + i, 0xFF, scan - i);
      if (sync == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - block.data());
      if ((block[i + 1] & 0xE0) != 0xE0) continue;
      int wanted = frames;
      if (stream != nullptr) {
        const std::uint32_t word = headerWord(block.subspan(i).first<4>());
        if (keyOf(word) != *stream) {
          if (!sameLayer(word, *stream)) continue;
          wanted = kFramesNewPart;
        }
      }
      const std::int64_t candidate = offset + static_cast<std::int64_t>(i);
      const int length = runLength(window, candidate, end, wanted);
      if (length == wanted) return candidate;
      if (length > shortLength) {
        shortRun = candidate;
        shortLength = length;
      }
      // The check moved the window; it is found again for the next byte (all of it, unless
      // reading failed, and the walk with it).
      block = window.at(offset, kStep + 4);
      if (block.size() < size) return std::nullopt;
    }
    offset += static_cast<std::int64_t>(scan);
  }
  return shortRun;
}

// Whether the frames at `next`, right after a frame of the stream `key`, are a run of another
// version or sample rate of its layer: a song joined to this one, which decoders play on.
bool newPartAt(SongWindow& window, std::int64_t next, std::int64_t end, std::uint32_t key) {
  const std::span<const std::uint8_t> header = window.at(next, 4);
  if (header.size() < 4 || header[0] != 0xFF) return false;
  const std::uint32_t word = headerWord(header.first<4>());
  return keyOf(word) != key && sameLayer(word, key) && parseMpegFrameHeader(header) &&
         runAt(window, next, end, kFramesNewPart);
}

std::optional<std::int64_t> findFirstFrame(SongWindow& window, const AudioRegion& region) {
  // An Info/Xing header frame right at the start of the audio is where an encoder, or a cut,
  // started the stream: a decoder plays on from it, however few frames follow before a gap.
  const std::span<const std::uint8_t> head = window.at(region.begin, kMaxFrameLength + 4);
  if (head.size() >= 4 && head[0] == 0xFF) {
    const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(head);
    if (header && isInfoTagFrame(head, *header) && runAt(window, region.begin, region.end, 2)) {
      return region.begin;
    }
  }
  const std::int64_t near = std::min(region.end, region.begin + kNearStart);
  // Near the start a long run goes first: junk dense with sync words ahead of the song holds
  // short runs by chance. A song too short for a long run starts with a short one.
  for (const int frames : {kFramesFurtherIn, kFramesNearStart}) {
    if (std::optional<std::int64_t> first =
            findRun(window, region.begin, near, region.end, frames, nullptr, {})) {
      return first;
    }
  }
  const std::int64_t far = std::min(region.end, region.begin + kLeadingJunk);
  return findRun(window, near, far, region.end, kFramesFurtherIn, nullptr, {});
}

// A file of another kind may hold a short run of what parse as frames: a program's table of jumps
// into its libraries repeats every 16 bytes, and each entry reads as a Layer I header whose frame
// of 64 bytes spans four of them. Such a run lies deep in the file, among far more bytes of the
// file's own. A song's frames start within a frame of its audio (a file cut at an arbitrary byte
// starts with the tail of one), or follow the Info/Xing header its encoder wrote, or make up a
// fair part of the bytes that are not zeros: what a decoder reads past (junk ahead, in gaps and
// after the last frame) is seldom several times the song. Zeros are no one's bytes: the padding a
// tagger leaves, a hole where a download stopped.
bool heldAmongForeignBytes(const MpegStream& stream, const AudioRegion& region,
                           const ReadAt& readAt, bool& readFailed, const DataFrom& dataFrom,
                           std::span<const std::uint8_t> whole) {
  if (stream.infoFrame) return false;
  const auto longestFrame = static_cast<std::int64_t>(
      std::max<std::size_t>(frameLengthAt(stream.formatHeader, 14, true), stream.lengths[0]));
  if (stream.frames[0] - region.begin < longestFrame) return false;
  std::int64_t frameBytes = 0;
  for (const std::uint16_t length : stream.lengths) frameBytes += length;
  const std::int64_t mostForeign = kForeignPerFrameByte * frameBytes;
  // A song behind junk mostly holds more bytes than there are around it: nothing is read again.
  if (region.end - region.begin - frameBytes <= mostForeign) return false;
  // Only the bytes between the frames are read, and the holes of a sparse file are skipped.
  SongWindow window(readAt, region.end, readFailed, SongWindow::kAhead, whole);
  std::int64_t foreign = 0;
  std::int64_t at = region.begin;
  for (std::size_t frame = 0; frame <= stream.frames.size(); ++frame) {
    const std::int64_t gapEnd = frame < stream.frames.size() ? stream.frames[frame] : region.end;
    while (at < gapEnd) {
      if (dataFrom) at = std::min(std::max(at, dataFrom(at)), gapEnd);
      if (at >= gapEnd) break;
      const std::span<const std::uint8_t> bytes = window.at(
          at, static_cast<std::size_t>(std::min<std::int64_t>(gapEnd - at, kForeignStep)));
      if (bytes.empty()) {
        window.fail();
        return false;
      }
      foreign += static_cast<std::int64_t>(bytes.size()) -
                 std::count(bytes.begin(), bytes.end(), std::uint8_t{0});
      if (foreign > mostForeign) return true;
      at += static_cast<std::int64_t>(bytes.size());
    }
    if (frame < stream.frames.size()) at = stream.frameEnd(frame);
  }
  return false;
}

}  // namespace

std::vector<FormatChange>::const_iterator MpegStream::changeAfter(std::size_t index) const {
  return std::upper_bound(
      formatChanges.begin(), formatChanges.end(), index,
      [](std::size_t frame, const FormatChange& change) { return frame < change.frame; });
}

const MpegFrameHeader& MpegStream::formatOf(std::size_t index) const {
  const auto later = changeAfter(index);
  return later == formatChanges.begin() ? format : std::prev(later)->format;
}

std::size_t MpegStream::partStart(std::size_t index) const {
  const auto later = changeAfter(index);
  return later == formatChanges.begin() ? 0 : std::prev(later)->frame;
}

std::size_t MpegStream::frameFrom(std::int64_t offset) const {
  return static_cast<std::size_t>(std::lower_bound(frames.begin(), frames.end(), offset) -
                                  frames.begin());
}

std::optional<std::int64_t> findFirstMpegFrame(const AudioRegion& region, const ReadAt& readAt) {
  if (region.begin < 0 || region.end <= region.begin) return std::nullopt;
  bool readFailed = false;
  SongWindow window(readAt, region.end, readFailed);
  const std::optional<std::int64_t> first = findFirstFrame(window, region);
  return readFailed ? std::nullopt : first;
}

bool looksLikeMpegAudio(const AudioRegion& region, const ReadAt& readAt) {
  return findFirstMpegFrame(region, readAt).has_value();
}

std::optional<MpegStream> scanMpegStream(const AudioRegion& region, const ReadAt& readAt,
                                         bool& readFailed, const DataFrom& dataFrom,
                                         std::span<const std::uint8_t> whole) {
  if (region.begin < 0 || region.end <= region.begin) return std::nullopt;
  MpegStream stream;
  stream.crcTrail.from = region.begin;
  SongWindow window(readAt, region.end, readFailed, SongWindow::kAhead, whole);
  window.leaveTrail(stream.crcTrail);
  const std::optional<std::int64_t> first = findFirstFrame(window, region);
  if (!first || readFailed) return std::nullopt;

  const std::span<const std::uint8_t> head = window.at(*first, kMaxFrameLength + 4);
  stream.format = *parseMpegFrameHeader(head);
  std::copy_n(head.begin(), 4, stream.formatHeader.begin());
  stream.infoFrame = isInfoTagFrame(head, stream.format);
  if (stream.infoFrame) {
    stream.info = readInfoHeader(head, stream.format);
    stream.gapless = readLameGapless(head, stream.format);
  }
  std::uint32_t key = keyOf(headerWord(stream.formatHeader));
  // The frame at `offset` starts the part of the song that follows: where its format is not the
  // one before, that change is noted.
  const auto takeUp = [&](std::int64_t offset) {
    const std::span<const std::uint8_t> header = window.at(offset, 4);
    if (header.size() < 4) return;
    const std::uint32_t word = headerWord(header.first<4>());
    if (keyOf(word) == key) return;
    key = keyOf(word);
    stream.formatChanges.push_back({stream.frames.size(), *parseMpegFrameHeader(header)});
  };

  std::int64_t offset = *first;
  int firstBitrate = 0;
  while (offset + 4 <= region.end) {
    const std::span<const std::uint8_t> header = window.at(offset, 4);
    if (header.size() < 4) break;
    const int bitrate = header[2] >> 4;
    const std::size_t length = frameOfStream(header.first<4>(), key);
    if (length == 0) {
      // Bytes that are no frame of this stream: a decoder looks for the next run of frames.
      const std::optional<std::int64_t> next =
          findRun(window, offset + 1, region.end - 3, region.end, kFramesAfterGap, &key, dataFrom);
      if (!next) break;
      offset = *next;
      takeUp(offset);
      continue;
    }
    // A last frame cut short has no body to play.
    const std::int64_t next = offset + static_cast<std::int64_t>(length);
    if (next > region.end) break;
    // A decoder in step with the stream plays the frame it has read, whatever follows it; the
    // frames it takes up after a gap are the run that confirmed them.
    const bool audio = !(stream.infoFrame && stream.frames.empty());
    stream.frames.push_back(offset);
    stream.lengths.push_back(static_cast<std::uint16_t>(length));
    if (audio) {
      if (firstBitrate == 0) firstBitrate = bitrate;
      if (bitrate != firstBitrate) stream.constantBitrate = false;
    }
    offset = next;
    if (newPartAt(window, offset, region.end, key)) takeUp(offset);
  }
  if (readFailed || stream.audioFrames() <= 0) return std::nullopt;
  if (heldAmongForeignBytes(stream, region, readAt, readFailed, dataFrom, whole) || readFailed) {
    return std::nullopt;
  }
  return stream;
}

}  // namespace velkaro
