#include "platform/media/frame_header_walk.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "trim/audio_region.h"

namespace velkaro {
namespace {

// The walk maps the song a window at a time, so that a long audiobook does not sit in the
// process's resident memory all at once.
constexpr std::int64_t kWindowSize = std::int64_t{4} << 20;
// A stream of a few frames is read by libmpg123 in no time, and its first frames are where the
// decoder's start-up checks could judge otherwise than a plain walk.
constexpr std::int64_t kFewestFrames = 4;

// The walk reads one header every few hundred bytes, each where the one before says, so every
// read would wait out a trip to memory on its own. Asking for bytes ahead of the walk lets those
// trips overlap, several times faster. Through frames of one bitrate the header some frames on
// is where the present frame's length says, give or take a padding byte per frame, and only its
// cache lines are asked for; elsewhere every line of the next few kilobytes is.
constexpr std::int64_t kPrefetchDistance = 4096;
constexpr std::int64_t kCacheLine = 64;
constexpr int kSteadyFrames = 8;
constexpr std::int64_t kFramesAhead = 16;

// What of a frame header stays the same through a stream as libmpg123 reads it: the sync word,
// MPEG version, layer and sample rate. The protection bit may change from frame to frame.
constexpr std::uint32_t kStreamBits = 0xFFFE0C00;

std::uint32_t headerWord(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

bool monoHeader(std::uint32_t header) { return ((header >> 6) & 3) == 3; }

std::uintptr_t cacheLine(const std::uint8_t* p) {
  return reinterpret_cast<std::uintptr_t>(p) / kCacheLine;
}

// The frames of one stream, followed header to header.
class FrameChain {
 public:
  enum class Step { NeedMore, Done, Broken };

  FrameChain(const std::uint8_t* firstHeader, std::int64_t streamSize)
      : m_streamBits(headerWord(firstHeader) & kStreamBits),
        m_mono(monoHeader(headerWord(firstHeader))),
        m_streamSize(streamSize) {
    // The lengths at every bitrate, with and without padding, from the shared header parser.
    for (int bitrate = 1; bitrate < 15; ++bitrate) {
      for (int padded = 0; padded < 2; ++padded) {
        const std::uint8_t bytes[4] = {
            firstHeader[0], firstHeader[1],
            static_cast<std::uint8_t>((bitrate << 4) | (firstHeader[2] & 0x0C) | (padded << 1)),
            firstHeader[3]};
        const std::optional<MpegFrameHeader> frame = parseMpegFrameHeader(bytes);
        m_lengths[bitrate][padded] = frame ? static_cast<std::int64_t>(frame->length) : 0;
      }
    }
  }

  std::int64_t next() const { return m_next; }
  std::int64_t frames() const { return m_frames; }

  // Follows the headers that lie in `bytes`, which hold the stream's bytes [from, to).
  Step walk(const std::uint8_t* bytes, std::int64_t from, std::int64_t to) {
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

 private:
  std::uint32_t m_streamBits;
  bool m_mono;
  std::int64_t m_streamSize;
  // Free format (0) and the forbidden bitrate (15) stay 0: no length the walk could follow.
  std::int64_t m_lengths[16][2] = {};
  std::int64_t m_next = 0;
  std::int64_t m_frames = 0;
};

// Whether libmpg123 takes the first frame for an Info/Xing header and leaves it out of the
// count: a Layer III frame whose side information is all zeros (its first two bytes, the check
// word if there is one, aside) up to the tag, with room for the tag and its flags. It goes by
// the tag's name alone; what the tag's fields say does not matter here.
bool libmpg123SkipsFirstFrame(const std::uint8_t* frame, std::size_t available,
                              const MpegFrameHeader& header) {
  if (header.layer != 3) return false;
  const std::size_t tagAt = header.version == 3 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
  const std::size_t body = header.length - 4;
  if (body < tagAt + 8 || available < 4 + tagAt + 4) return false;
  const std::uint8_t* side = frame + 4;
  for (std::size_t i = 2; i < tagAt; ++i) {
    if (side[i] != 0) return false;
  }
  return std::memcmp(side + tagAt, "Info", 4) == 0 || std::memcmp(side + tagAt, "Xing", 4) == 0;
}

// ---- Reading a mapping safely --------------------------------------------------------------
// Reading a page of a mapped file that has shrunk since it was mapped, or that the disk cannot
// deliver, raises SIGBUS instead of failing a read call. A walk catches that for its own pages
// and gives up; every other SIGBUS goes where it would have gone without this handler.

struct FaultGuard {
  sigjmp_buf jump;
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

// Initial-exec: read in the signal handler, where a lazily allocated thread slot must not be.
__attribute__((tls_model("initial-exec"))) thread_local FaultGuard* t_faultGuard = nullptr;

struct sigaction g_previousBusAction;

void onBusError(int signal, siginfo_t* info, void* context) {
  const FaultGuard* guard = t_faultGuard;
  const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
  if (guard != nullptr && address >= guard->begin && address < guard->end) {
    siglongjmp(t_faultGuard->jump, 1);
  }
  const struct sigaction& previous = g_previousBusAction;
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // A SIGBUS sent by another process, which was to be ignored, is.
  const bool sent = info->si_code <= 0;
  if (sent && previous.sa_handler == SIG_IGN) return;
  // The default action: a faulting access repeats once this returns and ends the process as it
  // would have; a sent signal is raised again, to arrive as soon as this returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  if (sent) raise(SIGBUS);
}

bool installFaultHandler() {
  static bool installed = false;
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = &onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    installed = sigaction(SIGBUS, &action, &g_previousBusAction) == 0;
  });
  return installed;
}

// Walks the mapped bytes; false when reading them faulted.
bool walkGuarded(FrameChain& chain, const std::uint8_t* bytes, std::int64_t from, std::int64_t to,
                 FrameChain::Step& step) {
  FaultGuard guard;
  guard.begin = bytes;
  guard.end = bytes + (to - from);
  if (sigsetjmp(guard.jump, 1) != 0) {
    t_faultGuard = nullptr;
    return false;
  }
  t_faultGuard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  step = chain.walk(bytes, from, to);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_faultGuard = nullptr;
  return true;
}

}  // namespace

std::optional<WalkedFrames> walkFrameHeaders(int fd, std::int64_t first, std::int64_t end,
                                             const std::uint8_t* head, std::size_t headSize) {
  const std::int64_t streamSize = end - first;
  if (first < 0 || headSize < 4 || streamSize < 4) return std::nullopt;
  const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(head);
  if (!header || headSize < header->length || !installFaultHandler()) return std::nullopt;

  static const std::int64_t pageSize = ::sysconf(_SC_PAGESIZE);
  FrameChain chain(head, streamSize);
  for (;;) {
    const std::int64_t mapStart = (first + chain.next()) / pageSize * pageSize;
    const std::int64_t mapEnd = std::min(end, mapStart + kWindowSize);
    const auto mapLength = static_cast<std::size_t>(mapEnd - mapStart);
    // Setting up the window's page table in one go costs less than a fault every few pages.
    void* map = ::mmap(nullptr, mapLength, PROT_READ, MAP_SHARED | MAP_POPULATE, fd,
                       static_cast<off_t>(mapStart));
    if (map == MAP_FAILED) return std::nullopt;
    const std::int64_t from = chain.next();
    const auto* bytes = static_cast<const std::uint8_t*>(map) + (first + from - mapStart);
    FrameChain::Step step = FrameChain::Step::Broken;
    const bool read = walkGuarded(chain, bytes, from, mapEnd - first, step);
    ::munmap(map, mapLength);
    if (!read || step == FrameChain::Step::Broken) return std::nullopt;
    if (step == FrameChain::Step::Done) break;
  }

  const std::int64_t frames =
      chain.frames() - (libmpg123SkipsFirstFrame(head, headSize, *header) ? 1 : 0);
  if (frames < kFewestFrames) return std::nullopt;
  return WalkedFrames{frames * header->samplesPerFrame, header->sampleRate};
}

}  // namespace velkaro
