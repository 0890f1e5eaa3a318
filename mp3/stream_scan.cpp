#include "mp3/stream_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <limits>
#include <memory>
#include <string_view>

#include "mp3/info_frame.h"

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

// The file's bytes through a buffer that slides along with the walk. Where given a trail, it
// takes the CRC of every byte as it first passes, for as long as the blocks follow each other.
class Reader {
 public:
  // `whole`, where not empty, is the file's bytes, already in memory: blocks are then views of
  // it rather than copies.
  Reader(const ReadAt& readAt, std::int64_t end, bool& failed, CrcTrail* trail = nullptr,
         std::span<const std::uint8_t> whole = {})
      : m_readAt(readAt), m_end(end), m_failed(failed), m_trail(trail), m_whole(whole) {
    if (m_trail != nullptr) {
      m_crcAt = m_trail->from;
      m_trail->marks.assign(1, 0);
    }
  }
  ~Reader() {
    if (m_borrowed != nullptr) m_borrowed->taken = false;
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Bytes from `offset` on, at least `want` of them unless the region ends first; the pointer
  // stays valid until the next call.
  std::size_t at(std::int64_t offset, std::size_t want, const std::uint8_t*& bytes) {
    const std::int64_t left = std::max<std::int64_t>(0, m_end - offset);
    want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(want), left));
    if (!m_whole.empty() && m_length == 0 && static_cast<std::int64_t>(m_whole.size()) >= m_end) {
      m_data = const_cast<std::uint8_t*>(m_whole.data());
      m_start = 0;
      m_length = m_end;
      followTrail();
    }
    if (offset < m_start || offset + static_cast<std::int64_t>(want) > m_start + m_length) {
      // The walk steps from frame to frame: where the next frame starts a little past the block,
      // the next block starts where this one ended, so that no byte goes unread.
      const std::int64_t loadedEnd = m_start + m_length;
      const bool follows = m_length > 0 && offset >= loadedEnd &&
                           offset - loadedEnd <= static_cast<std::int64_t>(kMaxFrameLength);
      const std::int64_t start = follows ? loadedEnd : offset;
      const auto ahead = static_cast<std::size_t>(offset - start);
      // A block at a time, but never more than the region has left.
      const std::int64_t blockLeft = std::max<std::int64_t>(0, m_end - start);
      const std::size_t size =
          std::max(want + ahead, static_cast<std::size_t>(std::min<std::int64_t>(
                                     static_cast<std::int64_t>(kBlock), blockLeft)));
      std::uint8_t* data = buffer(size);
      const auto length = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(size), blockLeft));
      const std::size_t got = m_readAt(start, data, length);
      if (got < length) m_failed = true;
      m_start = start;
      m_length = static_cast<std::int64_t>(got);
      followTrail();
    }
    bytes = m_data + (offset - m_start);
    return static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(want), m_start + m_length - offset));
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{256} << 10;

  // A buffer of at least `size` bytes. The thread keeps one block for the next song: a folder
  // of songs then reads into memory that is already there, rather than asking for and clearing a
  // fresh block each time. A reader that finds it taken (by another reader further up the same
  // thread) uses one of its own.
  struct SpareBlock {
    std::unique_ptr<std::uint8_t[]> bytes;
    bool taken = false;
  };

  std::uint8_t* buffer(std::size_t size) {
    thread_local SpareBlock spare;
    if (size <= kBlock && (m_borrowed != nullptr || !spare.taken)) {
      if (m_borrowed == nullptr) {
        if (!spare.bytes) spare.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
        spare.taken = true;
        m_borrowed = &spare;
      }
      m_data = spare.bytes.get();
    } else {
      if (m_own.size() < size) m_own.resize(std::max(size, kBlock));
      m_data = m_own.data();
    }
    return m_data;
  }

  // Takes the CRC of the bytes of the block not yet in the trail, marking every spacing's worth;
  // a block that starts past the trail's end leaves a gap, and the trail ends there.
  void followTrail() {
    if (m_trail == nullptr || m_start > m_crcAt) {
      m_trail = nullptr;
      return;
    }
    const std::uint8_t* bytes = m_data + (m_crcAt - m_start);
    std::int64_t count = m_start + m_length - m_crcAt;
    while (count > 0) {
      const std::int64_t nextMark =
          m_trail->from + static_cast<std::int64_t>(m_trail->marks.size()) * CrcTrail::kSpacing;
      const std::int64_t take = std::min(count, nextMark - m_crcAt);
      m_crc = lameCrc(bytes, static_cast<std::size_t>(take), m_crc);
      bytes += take;
      count -= take;
      m_crcAt += take;
      if (m_crcAt == nextMark) m_trail->marks.push_back(m_crc);
    }
  }

  const ReadAt& m_readAt;
  std::int64_t m_end;
  bool& m_failed;
  CrcTrail* m_trail;
  std::span<const std::uint8_t> m_whole;
  std::int64_t m_crcAt = 0;
  std::uint16_t m_crc = 0;
  std::uint8_t* m_data = nullptr;
  SpareBlock* m_borrowed = nullptr;
  std::vector<std::uint8_t> m_own;
  std::int64_t m_start = 0;
  std::int64_t m_length = 0;
};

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

// The length of the frame whose header is at `p`, when it belongs to the stream `key`; 0
// otherwise.
std::size_t frameOfStream(const std::uint8_t* p, std::uint32_t key) {
  if (keyOf(headerWord(p)) != key) return 0;
  const std::optional<MpegFrameHeader> header = parseMpegFrameHeader({p, 4});
  return header ? header->length : 0;
}

// Whether `frames` frames of one stream follow each other from `offset`, or fewer that end
// exactly where the region does.
bool runAt(Reader& reader, std::int64_t offset, std::int64_t end, int frames) {
  const std::uint8_t* p = nullptr;
  if (reader.at(offset, 4, p) < 4 || p[0] != 0xFF) return false;
  const std::optional<MpegFrameHeader> first = parseMpegFrameHeader({p, 4});
  if (!first) return false;
  const std::uint32_t key = keyOf(headerWord(p));
  std::int64_t at = offset;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame > 0 && at == end) return true;
    if (reader.at(at, 4, p) < 4) return false;
    const std::size_t length = frameOfStream(p, key);
    if (length == 0) return false;
    at += static_cast<std::int64_t>(length);
    if (at > end) return false;
  }
  return true;
}

// The first place in [from, limit) where a run of `frames` frames starts. Given a `stream`, the
// run must be of it, or of another version or rate of its layer and `kFramesNewPart` long.
std::optional<std::int64_t> findRun(Reader& reader, std::int64_t from, std::int64_t limit,
                                    std::int64_t end, int frames, const std::uint32_t* stream,
                                    const DataFrom& dataFrom) {
  constexpr std::size_t kStep = 64 * 1024;
  for (std::int64_t offset = from; offset < limit;) {
    if (dataFrom) {
      // Three bytes back: a sync word may straddle the start of the data.
      const std::int64_t data = dataFrom(offset) - 3;
      if (data > offset) offset = std::min(data, limit);
      if (offset >= limit) break;
    }
    const std::uint8_t* p = nullptr;
    const std::size_t size = reader.at(offset, kStep + 4, p);
    if (size < 4) return std::nullopt;
    const std::size_t scan = std::min<std::size_t>(
        size - 3, static_cast<std::size_t>(std::min<std::int64_t>(limit - offset, kStep)));
    for (std::size_t i = 0; i < scan; ++i) {
      // Gaps are mostly zeros or other bytes that start no frame: skipped a block at a time.
      const void* sync = std::memchr(p + i, 0xFF, scan - i);
      if (sync == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - p);
      if ((p[i + 1] & 0xE0) != 0xE0) continue;
      int wanted = frames;
      if (stream != nullptr) {
        const std::uint32_t word = headerWord(p + i);
        if (keyOf(word) != *stream) {
          if (!sameLayer(word, *stream)) continue;
          wanted = kFramesNewPart;
        }
      }
      const std::int64_t candidate = offset + static_cast<std::int64_t>(i);
      if (runAt(reader, candidate, end, wanted)) return candidate;
      // The check moved the buffer; it is found again for the next byte.
      reader.at(offset, kStep + 4, p);
    }
    offset += static_cast<std::int64_t>(scan);
  }
  return std::nullopt;
}

// Whether the frames at `next`, right after a frame of the stream `key`, are a run of another
// version or sample rate of its layer: a song joined to this one, which decoders play on.
bool newPartAt(Reader& reader, std::int64_t next, std::int64_t end, std::uint32_t key) {
  const std::uint8_t* p = nullptr;
  if (reader.at(next, 4, p) < 4 || p[0] != 0xFF) return false;
  const std::uint32_t word = headerWord(p);
  return keyOf(word) != key && sameLayer(word, key) && parseMpegFrameHeader({p, 4}) &&
         runAt(reader, next, end, kFramesNewPart);
}

std::optional<std::int64_t> findFirstFrame(Reader& reader, const AudioRegion& region) {
  const std::int64_t near = std::min(region.end, region.begin + kNearStart);
  // Near the start a long run goes first: junk dense with sync words ahead of the song holds
  // short runs by chance. A song too short for a long run starts with a short one.
  for (const int frames : {kFramesFurtherIn, kFramesNearStart}) {
    if (std::optional<std::int64_t> first =
            findRun(reader, region.begin, near, region.end, frames, nullptr, {})) {
      return first;
    }
  }
  const std::int64_t far = std::min(region.end, region.begin + kLeadingJunk);
  return findRun(reader, near, far, region.end, kFramesFurtherIn, nullptr, {});
}

}  // namespace

const MpegFrameHeader& MpegStream::formatOf(std::size_t index) const {
  const auto later = std::upper_bound(
      formatChanges.begin(), formatChanges.end(), index,
      [](std::size_t frame, const FormatChange& change) { return frame < change.frame; });
  return later == formatChanges.begin() ? format : std::prev(later)->format;
}

std::size_t MpegStream::partStart(std::size_t index) const {
  const auto later = std::upper_bound(
      formatChanges.begin(), formatChanges.end(), index,
      [](std::size_t frame, const FormatChange& change) { return frame < change.frame; });
  return later == formatChanges.begin() ? 0 : std::prev(later)->frame;
}
std::optional<GaplessInfo> readLameGapless(const std::uint8_t* frame, std::size_t available,
                                           const MpegFrameHeader& header) {
  const std::optional<LameTag> tag = readLameTag(frame, available, header);
  if (!tag) return std::nullopt;
  const std::uint8_t* d = tag->data() + 21;
  return GaplessInfo{(d[0] << 4) | (d[1] >> 4), ((d[1] & 0x0F) << 8) | d[2]};
}

std::optional<std::int64_t> findFirstMpegFrame(const AudioRegion& region, const ReadAt& readAt) {
  if (region.begin < 0 || region.end <= region.begin) return std::nullopt;
  bool readFailed = false;
  Reader reader(readAt, region.end, readFailed);
  const std::optional<std::int64_t> first = findFirstFrame(reader, region);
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
  Reader reader(readAt, region.end, readFailed, &stream.crcTrail, whole);
  const std::optional<std::int64_t> first = findFirstFrame(reader, region);
  if (!first || readFailed) return std::nullopt;

  const std::uint8_t* p = nullptr;
  std::size_t got = reader.at(*first, kMaxFrameLength + 4, p);
  stream.format = *parseMpegFrameHeader({p, got});
  std::memcpy(stream.formatHeader.data(), p, 4);
  stream.infoFrame = isInfoTagFrame(p, got, stream.format);
  if (stream.infoFrame) {
    stream.info = readInfoHeader(p, got, stream.format);
    stream.gapless = readLameGapless(p, got, stream.format);
  }
  std::uint32_t key = keyOf(headerWord(p));
  // The frame at `offset` starts the part of the song that follows: where its format is not the
  // one before, that change is noted.
  const auto takeUp = [&](std::int64_t offset) {
    reader.at(offset, 4, p);
    const std::uint32_t word = headerWord(p);
    if (keyOf(word) == key) return;
    key = keyOf(word);
    stream.formatChanges.push_back({stream.frames.size(), *parseMpegFrameHeader({p, 4})});
  };

  std::int64_t offset = *first;
  int firstBitrate = 0;
  while (offset + 4 <= region.end) {
    if (reader.at(offset, 4, p) < 4) break;
    const int bitrate = p[2] >> 4;
    const std::size_t length = frameOfStream(p, key);
    if (length == 0) {
      // Bytes that are no frame of this stream: a decoder looks for the next run of frames.
      const std::optional<std::int64_t> next =
          findRun(reader, offset + 1, region.end - 3, region.end, kFramesAfterGap, &key, dataFrom);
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
    if (newPartAt(reader, offset, region.end, key)) takeUp(offset);
  }
  if (readFailed || stream.audioFrames() <= 0) return std::nullopt;
  return stream;
}

std::int64_t playedSamples(std::int64_t frames, int samplesPerFrame,
                           const std::optional<GaplessInfo>& gapless) {
  const std::int64_t all = frames * samplesPerFrame;
  if (!gapless) return all;
  return std::max<std::int64_t>(0, all - gapless->padding - gapless->delay);
}

std::int32_t samplesToMs(std::int64_t samples, int sampleRate) {
  const std::int64_t rate = sampleRate;
  const std::int64_t ms = (samples * 1000 + rate / 2) / rate;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

std::optional<GaplessInfo> trustedGapless(const MpegStream& stream) {
  // Songs of more than one format joined: the header describes the first of them alone.
  if (!stream.info || !stream.gapless || !stream.formatChanges.empty()) return std::nullopt;
  const std::int64_t claimed = stream.info->frames;
  const std::int64_t walked = stream.audioFrames();
  if (claimed < walked - 1 || claimed > walked + 1) return std::nullopt;
  return stream.gapless;
}

double framesMs(const MpegStream& stream, std::size_t from, std::size_t to) {
  double ms = 0;
  while (from < to) {
    const MpegFrameHeader& format = stream.formatOf(from);
    const auto later = std::upper_bound(
        stream.formatChanges.begin(), stream.formatChanges.end(), from,
        [](std::size_t frame, const FormatChange& change) { return frame < change.frame; });
    const std::size_t partEnd = later == stream.formatChanges.end() ? to : std::min(to, later->frame);
    ms += static_cast<double>(partEnd - from) * format.samplesPerFrame * 1000.0 / format.sampleRate;
    from = partEnd;
  }
  return ms;
}

std::int64_t playedSamples(const MpegStream& stream) {
  std::int64_t walked = 0;
  for (std::size_t i = stream.infoFrame ? 1 : 0; i < stream.frames.size(); ++i) {
    walked += stream.formatOf(i).samplesPerFrame;
  }
  const std::optional<GaplessInfo> gapless = trustedGapless(stream);
  if (!gapless) return walked;
  const std::int64_t perFrame = stream.format.samplesPerFrame;
  // The padding a LAME tag names counts the decoder's own delay of 529 samples, by which every
  // Layer III decode runs behind: where frames are missing at the end (the song cut short by a
  // few bytes), the decode ends that much before the frames that are there.
  const std::int64_t end = std::min(walked - kDecoderDelay,
                                    std::int64_t{stream.info->frames} * perFrame - gapless->padding);
  return std::max<std::int64_t>(0, end - gapless->delay);
}

std::int32_t playingTimeMs(const MpegStream& stream) {
  if (!stream.formatChanges.empty()) {
    const double ms = framesMs(stream, stream.infoFrame ? 1 : 0, stream.frames.size());
    return static_cast<std::int32_t>(
        std::min<double>(std::llround(ms), std::numeric_limits<std::int32_t>::max()));
  }
  return samplesToMs(playedSamples(stream), stream.format.sampleRate);
}
bool isContainerFile(const std::uint8_t* head, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(head), size);
  const auto at = [&](std::size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
  };
  static constexpr std::string_view kAtStart[] = {
      "RIFF", "RIFX", "RF64",                 // WAVE, AVI
      "OggS", "fLaC", "FORM",                 // Ogg, FLAC, AIFF and other IFF
      std::string_view("PK\x03\x04", 4),      // ZIP
      std::string_view("PK\x05\x06", 4),      // an empty ZIP
      "\x1A\x45\xDF\xA3",                     // Matroska, WebM
      "\x30\x26\xB2\x75\x8E\x66\xCF\x11",     // ASF, WMA
      "MAC ", "wvpk", "caff", ".RMF", "#!AMR", "MThd",
      std::string_view("\x00\x00\x01\xBA", 4),  // MPEG program stream (.mpg, VOB): a pack header
      std::string_view("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16),  // Wave64
      "\x1F\x8B", "7z\xBC\xAF\x27\x1C", "Rar!", "BZh", "\xFD" "7zXZ",
  };
  for (std::string_view magic : kAtStart) {
    if (at(0, magic)) return true;
  }
  // A tar archive names its format in its first header.
  if (at(257, "ustar")) return true;
  // MP4, M4A and QuickTime: a box size, then the box type.
  static constexpr std::string_view kBoxes[] = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
  for (std::string_view box : kBoxes) {
    if (at(4, box)) return true;
  }
  return false;
}

bool isArchiveEnd(const std::uint8_t* tail, std::size_t size) {
  // The end of a ZIP archive's directory, without a comment: 22 bytes that start with PK 5 6 and
  // end with a comment length of 0.
  constexpr std::size_t kEnd = 22;
  if (size < kEnd) return false;
  const std::uint8_t* end = tail + size - kEnd;
  return std::memcmp(end, "PK\x05\x06", 4) == 0 && end[20] == 0 && end[21] == 0;
}

}  // namespace velkaro
