#include "platform/media/mpeg_playing_time.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace velkaro {
namespace {

// Layer II at 160 kbit/s and 8 kHz gives the longest frame any MPEG audio stream can have.
constexpr std::size_t kMaxFrameLength = 2881;
// A file cut at an arbitrary byte (this program's own output) starts with the tail of a frame,
// and some taggers pad after the ID3v2 tag: the first whole frame may start this far in.
constexpr std::size_t kSyncWindow = 8192;
// Consecutive frames of one stream that must follow each other before the file counts as MPEG
// audio; a chance 0xFFE sync word in other data practically never chains this far.
constexpr int kFramesToConfirm = 3;
constexpr std::size_t kProbeLength = kSyncWindow + kFramesToConfirm * kMaxFrameLength + 4;
constexpr int kMaxId3v2Tags = 16;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Reads up to `length` bytes at `offset`; fewer only at the end of the file or on an error.
std::size_t readAt(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

struct FrameHeader {
  int version;  // the two version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer;    // 1, 2 or 3
  int sampleRate;
  std::size_t length;
};

std::optional<FrameHeader> parseFrameHeader(const unsigned char* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (p[1] >> 3) & 3;
  const int layerBits = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  // Free-format streams (bitrate index 0) have no computable frame length; they are all but
  // extinct and are not accepted.
  if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  static constexpr int kKbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int kBaseRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int layer = 4 - layerBits;
  const int bitrate = kKbps[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
  const int sampleRate = kBaseRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int padding = (p[2] >> 1) & 1;
  std::size_t length = 0;
  if (layer == 1) {
    length = static_cast<std::size_t>((12 * bitrate / sampleRate + padding) * 4);
  } else {
    const int factor = (layer == 3 && !mpeg1) ? 72 : 144;
    length = static_cast<std::size_t>(factor * bitrate / sampleRate + padding);
  }
  return FrameHeader{version, layer, sampleRate, length};
}

// Whether a run of frames of one stream starts at `pos`. A run cut short counts only when it
// reaches the end of the file exactly, or an ID3v1 tag there, so a very short song still opens.
bool framesChainAt(const unsigned char* data, std::size_t size, std::size_t pos, bool atEof) {
  std::optional<FrameHeader> first;
  for (int frame = 0; frame < kFramesToConfirm; ++frame) {
    if (frame > 0 && atEof) {
      if (pos == size) return true;
      if (pos < size && size - pos == 128 && std::memcmp(data + pos, "TAG", 3) == 0) return true;
    }
    if (pos + 4 > size) return false;
    const std::optional<FrameHeader> header = parseFrameHeader(data + pos);
    if (!header) return false;
    if (!first) {
      first = header;
    } else if (header->version != first->version || header->layer != first->layer ||
               header->sampleRate != first->sampleRate) {
      return false;
    }
    pos += header->length;
  }
  return true;
}

std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

enum class Probe { NotMpeg, LengthInHeader, NeedsScan };

// Whether the first frame is an Info/Xing header whose frame count libmpg123 can take as the
// length. A file cut short after its header was written (this program's own output, with a
// tail cut) still carries the old count; its byte count then exceeds what the file holds.
Probe judgeHeaderFrame(const unsigned char* frame, std::size_t available, const FrameHeader& header,
                       std::uint64_t streamBytes) {
  if (header.layer != 3) return Probe::NeedsScan;
  const bool mono = (frame[3] >> 6) == 3;
  const std::size_t sideInfo = header.version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const bool crc = (frame[1] & 1) == 0;
  const std::size_t at = 4 + (crc ? 2 : 0) + sideInfo;
  if (at + 16 > available || at + 16 > header.length) return Probe::NeedsScan;
  if (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0) {
    return Probe::NeedsScan;
  }
  const std::uint32_t flags = bigEndian32(frame + at + 4);
  const bool hasFrames = (flags & 1) != 0;
  const bool hasBytes = (flags & 2) != 0;
  if (!hasFrames || bigEndian32(frame + at + 8) == 0) return Probe::NeedsScan;
  // Scanning is always right, only slower, so any shortfall at all is reason enough.
  if (hasBytes && streamBytes < bigEndian32(frame + at + 12)) return Probe::NeedsScan;
  return Probe::LengthInHeader;
}

// libmpg123 resynchronises through almost any bytes and so accepts nearly every file; this
// decides whether the file really holds MPEG audio: after any ID3v2 tags, within a partial
// frame's reach, a run of consistent frames must begin.
Probe probeMpegAudio(int fd, std::uint64_t fileSize) {
  std::uint64_t start = 0;
  for (int tag = 0; tag < kMaxId3v2Tags; ++tag) {
    unsigned char h[10];
    if (readAt(fd, start, h, sizeof h) != sizeof h) break;
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF) break;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) break;
    const std::uint64_t body = (std::uint64_t{h[6]} << 21) | (std::uint64_t{h[7]} << 14) |
                               (std::uint64_t{h[8]} << 7) | std::uint64_t{h[9]};
    const bool footer = (h[5] & 0x10) != 0;
    start += 10 + body + (footer ? 10 : 0);
  }
  if (start >= fileSize) return Probe::NotMpeg;

  std::vector<unsigned char> data(kProbeLength);
  const std::size_t size = readAt(fd, start, data.data(), data.size());
  const bool atEof = start + size == fileSize;
  const std::size_t window = std::min(size, kSyncWindow);
  for (std::size_t pos = 0; pos < window; ++pos) {
    if (data[pos] == 0xFF && framesChainAt(data.data(), size, pos, atEof)) {
      return judgeHeaderFrame(data.data() + pos, size - pos, *parseFrameHeader(data.data() + pos),
                              fileSize - start - pos);
    }
  }
  return Probe::NotMpeg;
}

// libmpg123's own file reading takes two read() calls per frame, which makes a scan of a 5 MB
// song ten times dearer than reading it whole; this serves it from large blocks instead.
class BlockReader {
 public:
  BlockReader(int fd, std::uint64_t size) : m_fd(fd), m_size(size), m_block(kBlockSize) {}

  static mpg123_ssize_t read(void* handle, void* out, std::size_t count) {
    auto& r = *static_cast<BlockReader*>(handle);
    auto* dest = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count) {
      if (r.m_pos < r.m_blockStart || r.m_pos >= r.m_blockStart + r.m_blockLength) {
        r.m_blockStart = r.m_pos;
        r.m_blockLength = readAt(r.m_fd, r.m_pos, r.m_block.data(), r.m_block.size());
        if (r.m_blockLength == 0) break;
      }
      const std::size_t from = static_cast<std::size_t>(r.m_pos - r.m_blockStart);
      const std::size_t take = std::min(count - done, r.m_blockLength - from);
      std::memcpy(dest + done, r.m_block.data() + from, take);
      done += take;
      r.m_pos += take;
    }
    return static_cast<mpg123_ssize_t>(done);
  }

  static off_t seek(void* handle, off_t offset, int whence) {
    auto& r = *static_cast<BlockReader*>(handle);
    const auto base = static_cast<off_t>(whence == SEEK_SET   ? 0
                                         : whence == SEEK_CUR ? r.m_pos
                                                              : r.m_size);
    const off_t target = base + offset;
    if (target < 0) return -1;
    r.m_pos = static_cast<std::uint64_t>(target);
    return target;
  }

 private:
  static constexpr std::size_t kBlockSize = 1 << 16;
  int m_fd;
  std::uint64_t m_size;
  std::uint64_t m_pos = 0;
  std::vector<unsigned char> m_block;
  std::uint64_t m_blockStart = 0;
  std::size_t m_blockLength = 0;
};

struct Mpg123Handle {
  mpg123_handle* h = nullptr;
  ~Mpg123Handle() {
    if (h) mpg123_delete(h);
  }
};

}  // namespace

std::optional<std::int32_t> readPlayingTimeMs(const std::string& path) {
  // O_NONBLOCK keeps a FIFO under an .mp3 name from blocking the open; it is rejected below.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    return std::nullopt;
  }
  const Probe probe = probeMpegAudio(fd.get(), static_cast<std::uint64_t>(st.st_size));
  if (probe == Probe::NotMpeg) return std::nullopt;

  static std::once_flag initOnce;
  std::call_once(initOnce, [] { mpg123_init(); });
  // Declared first so that it outlives the handle that reads through it.
  BlockReader reader(fd.get(), static_cast<std::uint64_t>(st.st_size));
  Mpg123Handle mh;
  mh.h = mpg123_new(nullptr, nullptr);
  if (!mh.h) return std::nullopt;
  mpg123_param(mh.h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN,
               0);
  // The probe may have accepted a frame further in than libmpg123's default resync reach.
  mpg123_param(mh.h, MPG123_RESYNC_LIMIT, static_cast<long>(kSyncWindow), 0);
  if (mpg123_replace_reader_handle(mh.h, &BlockReader::read, &BlockReader::seek, nullptr) !=
          MPG123_OK ||
      mpg123_open_handle(mh.h, &reader) != MPG123_OK) {
    return std::nullopt;
  }

  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(mh.h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0) {
    return std::nullopt;
  }
  // Without a usable Info/Xing header libmpg123's length is only an estimate from the file
  // size; a walk over the frame headers makes it exact.
  if (probe == Probe::NeedsScan && mpg123_scan(mh.h) != MPG123_OK) return std::nullopt;
  const off_t samples = mpg123_length(mh.h);
  if (samples < 0) return std::nullopt;
  const std::int64_t ms =
      (static_cast<std::int64_t>(samples) * 1000 + rate / 2) / static_cast<std::int64_t>(rate);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace velkaro
