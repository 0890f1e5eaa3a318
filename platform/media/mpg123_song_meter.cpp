#include "platform/media/mpg123_song_meter.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/frame_header_walk.h"
#include "platform/posix/unique_fd.h"
#include "mp3/audio_region.h"
#include "mp3/frame_header.h"

namespace velkaro {
namespace {

// The longest frame there is, plus the next frame's header.
constexpr std::size_t kHeaderFrameRead = kMaxFrameLength + 4;
// The encoder's delay and padding that a LAME tag asks to drop: two 12-bit fields.
constexpr double kMostGaplessSamples = 2 * 4095;

// Reads up to `length` bytes at `offset`; fewer only at the end of the file or on an error,
// which sets `failed`.
std::size_t readAt(int fd, std::int64_t offset, std::uint8_t* out, std::size_t length,
                   bool& failed) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out + done, length - done,
                              static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Whether the header's frame count can stand for the audio that follows it. A header is written
// once, when the encoder finishes; a song cut short or joined to another afterwards, or a broken
// writer, leaves it claiming what the file no longer holds. Counting the frames is always right,
// so any doubt is reason enough to count.
//   streamBytes: from the header frame to the end of the audio region.
//   next: the first audio frame's header, when there is one.
bool headerAgreesWithAudio(const InfoHeader& info, const std::uint8_t* headerBytes,
                           const MpegFrameHeader& header,
                           const std::optional<MpegFrameHeader>& next, std::int64_t streamBytes) {
  if (info.frames == 0) return false;
  const auto audioBytes =
      static_cast<double>(streamBytes - static_cast<std::int64_t>(header.length));
  if (audioBytes <= 0) return false;
  // The frames claimed must be able to hold the bytes there are: between all at the lowest and
  // all at the highest bitrate.
  const double meanLength = audioBytes / info.frames;
  if (meanLength < static_cast<double>(frameLengthAt(headerBytes, 1, false)) ||
      meanLength > static_cast<double>(frameLengthAt(headerBytes, 14, true))) {
    return false;
  }
  // The byte count, where there is one, must be the stream's size within a couple of frames;
  // some writers leave the header frame out of it.
  if (info.bytes && std::abs(static_cast<double>(*info.bytes) - static_cast<double>(streamBytes)) >
                        static_cast<double>(header.length) + 2 * meanLength) {
    return false;
  }
  if (info.constantBitrate) {
    // Every frame has the first audio frame's bitrate, so the count fixes the size.
    if (!next) return false;
    const double expected = info.frames * meanFrameLength(*next);
    return std::abs(expected - audioBytes) <= 3 * meanFrameLength(*next);
  }
  // A variable bitrate header without its byte count has nothing to be checked against.
  return info.bytes.has_value();
}

// libmpg123's own file reading takes two read() calls per frame, which makes a count of a 5 MB
// song's frames ten times dearer than reading it whole; this serves it from large blocks, and
// shows it only the audio: [begin, end) of the file. The blocks start small and grow as the
// reading goes on: reading the first frame and its Info header needs a few kilobytes, and a
// large first block would cost more than the rest of that measure.
class BlockReader {
 public:
  // `block` is the buffer to read into, kept by the caller between songs.
  BlockReader(int fd, std::int64_t begin, std::int64_t end, std::vector<std::uint8_t>& block)
      : m_fd(fd), m_begin(begin), m_size(end - begin), m_block(block) {
    m_block.resize(kBlockSize);
  }

  bool failed() const { return m_failed; }

  static mpg123_ssize_t read(void* handle, void* out, std::size_t count) {
    auto& r = *static_cast<BlockReader*>(handle);
    auto* dest = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < count && r.m_pos < r.m_size) {
      if (r.m_pos < r.m_blockStart || r.m_pos >= r.m_blockStart + r.m_blockLength) {
        r.m_blockStart = r.m_pos;
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(r.m_blockSize), r.m_size - r.m_pos));
        r.m_blockSize = std::min(2 * r.m_blockSize, kBlockSize);
        r.m_blockLength = static_cast<std::int64_t>(
            readAt(r.m_fd, r.m_begin + r.m_pos, r.m_block.data(), want, r.m_failed));
        if (r.m_blockLength == 0) break;
      }
      const auto from = static_cast<std::size_t>(r.m_pos - r.m_blockStart);
      const std::size_t take =
          std::min(count - done, static_cast<std::size_t>(r.m_blockLength) - from);
      std::memcpy(dest + done, r.m_block.data() + from, take);
      done += take;
      r.m_pos += static_cast<std::int64_t>(take);
    }
    return static_cast<mpg123_ssize_t>(done);
  }

  static off_t seek(void* handle, off_t offset, int whence) {
    auto& r = *static_cast<BlockReader*>(handle);
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r.m_pos : r.m_size;
    const std::int64_t target = base + offset;
    if (target < 0) return -1;
    r.m_pos = target;
    return static_cast<off_t>(target);
  }

 private:
  static constexpr std::size_t kFirstBlockSize = 1 << 12;
  static constexpr std::size_t kBlockSize = 1 << 16;
  int m_fd;
  std::int64_t m_begin;
  std::int64_t m_size;
  std::int64_t m_pos = 0;
  std::vector<std::uint8_t>& m_block;
  std::size_t m_blockSize = kFirstBlockSize;
  std::int64_t m_blockStart = 0;
  std::int64_t m_blockLength = 0;
  bool m_failed = false;
};

enum class Count {
  // The Info/Xing header's frame count, less the encoder's delay and padding its LAME tag names:
  // the playing time the encoder meant.
  FromHeader,
  // Every frame, the header frame aside. A header that does not hold is believed in nothing,
  // its delay and padding included: they describe a stream the file no longer is.
  EveryFrame,
};

// The samples libmpg123 finds in [first, end); empty when it finds no audio there.
std::optional<std::int64_t> countSamples(Mpg123SongMeter::Impl& meter, int fd, std::int64_t first,
                                         std::int64_t end, Count count, long& rate,
                                         bool& readFailed);

// The playing time of the frames in [first, end), or empty when libmpg123 finds no audio there.
std::optional<std::int32_t> playingTimeMs(Mpg123SongMeter::Impl& meter,
                                          Mpg123SongMeter::Counting counting, int fd,
                                          std::int64_t first, std::int64_t end, bool& readFailed) {
  std::uint8_t head[kHeaderFrameRead];
  const std::size_t got = readAt(
      fd, first, head, static_cast<std::size_t>(std::min<std::int64_t>(sizeof head, end - first)),
      readFailed);
  if (got < 4) return std::nullopt;
  const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(head);
  if (!header) return std::nullopt;
  std::optional<MpegFrameHeader> next;
  if (got >= header->length + 4) next = parseMpegFrameHeader(head + header->length);
  const std::optional<InfoHeader> info = readInfoHeader(head, got, *header);

  long rate = 0;
  std::optional<std::int64_t> samples;
  if (info && headerAgreesWithAudio(*info, head, *header, next, end - first)) {
    samples = countSamples(meter, fd, first, end, Count::FromHeader, rate, readFailed);
    // Should libmpg123 have read the header otherwise than above, count after all.
    const double claimed = static_cast<double>(info->frames) * header->samplesPerFrame;
    if (samples && std::abs(static_cast<double>(*samples) - claimed) >
                       kMostGaplessSamples + header->samplesPerFrame) {
      samples.reset();
    }
  }
  if (!samples && counting == Mpg123SongMeter::Counting::HeadersFirst) {
    if (const std::optional<WalkedFrames> walked = walkFrameHeaders(fd, first, end, head, got)) {
      samples = walked->samples;
      rate = walked->sampleRate;
    }
  }
  if (!samples) samples = countSamples(meter, fd, first, end, Count::EveryFrame, rate, readFailed);
  if (!samples) return std::nullopt;
  const std::int64_t ms = (*samples * 1000 + rate / 2) / static_cast<std::int64_t>(rate);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Building a libmpg123 handle sets up its decoding tables, which costs more than reading a
// song's length from its header; one handle serves every song.
struct Mpg123SongMeter::Impl {
  mpg123_handle* handle = nullptr;
  std::vector<std::uint8_t> block;
  ~Impl() {
    if (handle) mpg123_delete(handle);
  }
};

namespace {

std::optional<std::int64_t> countSamples(Mpg123SongMeter::Impl& meter, int fd, std::int64_t first,
                                         std::int64_t end, Count count, long& rate,
                                         bool& readFailed) {
  if (!meter.handle) {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    meter.handle = mpg123_new(nullptr, nullptr);
    if (!meter.handle) return std::nullopt;
    mpg123_param(meter.handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_replace_reader_handle(meter.handle, &BlockReader::read, &BlockReader::seek,
                                     nullptr) != MPG123_OK) {
      mpg123_delete(meter.handle);
      meter.handle = nullptr;
      return std::nullopt;
    }
  }
  mpg123_handle* h = meter.handle;
  mpg123_param(h, count == Count::EveryFrame ? MPG123_REMOVE_FLAGS : MPG123_ADD_FLAGS,
               MPG123_GAPLESS, 0);
  BlockReader reader(fd, first, end, meter.block);
  if (mpg123_open_handle(h, &reader) != MPG123_OK) return std::nullopt;
  // Closed on every way out: the reader it reads through ends with this call.
  struct Closer {
    mpg123_handle* h;
    ~Closer() { mpg123_close(h); }
  } closer{h};
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0) {
    return std::nullopt;
  }
  if (count == Count::EveryFrame && mpg123_scan(h) != MPG123_OK) return std::nullopt;
  const off_t samples = mpg123_length(h);
  if (reader.failed()) readFailed = true;
  if (samples < 0) return std::nullopt;
  return static_cast<std::int64_t>(samples);
}

}  // namespace

Mpg123SongMeter::Mpg123SongMeter(Counting counting)
    : m_counting(counting), m_impl(std::make_unique<Impl>()) {}

Mpg123SongMeter::~Mpg123SongMeter() = default;

SongMeasure Mpg123SongMeter::measure(const std::string& path) {
  SongMeasure song;
  song.kind = SongKind::CannotRead;
  // O_NONBLOCK keeps a FIFO under an .mp3 name from blocking the open; it is turned away below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return song;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return song;
  song.fileSize = static_cast<std::int64_t>(st.st_size);

  bool readFailed = false;
  const ReadAt read = [&](std::int64_t offset, std::uint8_t* out, std::size_t length) {
    return readAt(fd.get(), offset, out, length, readFailed);
  };
  const AudioRegion region = findAudioRegion(song.fileSize, read);
  song.audioBegin = region.begin;
  song.audioEnd = region.end;
  const std::optional<std::int64_t> first = findFirstMpegFrame(region, read);
  std::optional<std::int32_t> lengthMs;
  if (first && !readFailed)
    lengthMs = playingTimeMs(*m_impl, m_counting, fd.get(), *first, region.end, readFailed);
  if (readFailed) return song;
  if (!lengthMs) {
    song.kind = SongKind::NotMp3;
    return song;
  }
  song.kind = SongKind::Mp3;
  song.lengthMs = *lengthMs;
  return song;
}

}  // namespace velkaro
