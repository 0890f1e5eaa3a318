#include "platform/media/frame_header_walk.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "mp3/frame_chain.h"
#include "mp3/frame_header.h"

namespace velkaro {
namespace {

// The walk maps the song a window at a time, so that a long audiobook does not sit in the
// process's resident memory all at once.
constexpr std::int64_t kWindowSize = std::int64_t{4} << 20;
// A stream of a few frames is read by libmpg123 in no time, and its first frames are where the
// decoder's start-up checks could judge otherwise than a plain walk.
constexpr std::int64_t kFewestFrames = 4;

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
      chain.frames() - (isInfoTagFrame(head, headSize, *header) ? 1 : 0);
  if (frames < kFewestFrames) return std::nullopt;
  return WalkedFrames{frames * header->samplesPerFrame, header->sampleRate};
}

}  // namespace velkaro
