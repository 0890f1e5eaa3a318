#include "platform/posix/posix_file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string_view>

#include "platform/sweep_throttle.h"

namespace velkaro {
namespace {

std::function<void(std::string_view)>& callTrace() {
  static std::function<void(std::string_view)> trace;
  return trace;
}

void traceCall(std::string_view call) {
  if (callTrace()) callTrace()(call);
}

constexpr int kTempNameAttempts = 100;
// One call's share of a kernel copy; the calls stop short of 2 GiB anyway.
constexpr std::int64_t kKernelChunk = std::int64_t{1} << 30;

std::string randomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::uint64_t kBase = sizeof(kAlphabet) - 1;
  // Seeded once: asking the system for fresh randomness cost more per song of a batch than
  // all the rest of naming it.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }()};
  std::uint64_t value = generator();
  std::string suffix;
  for (int i = 0; i < 12; ++i) {
    suffix += kAlphabet[value % kBase];
    value /= kBase;
  }
  return suffix;
}

constexpr std::string_view kTempPrefix = ".velkaro-";
constexpr std::string_view kTempSuffix = ".tmp";

// This machine's name as it may stand in a file name: letters, digits and '-' only.
const std::string& hostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    std::string clean;
    for (const char* p = name; *p != '\0'; ++p) {
      const bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                         (*p >= '0' && *p <= '9') || *p == '-';
      clean += plain ? *p : '-';
    }
    return clean.empty() ? std::string("host") : clean;
  }();
  return tag;
}

// Hidden and in the target's own folder, so the final rename stays on one file system. The
// name says which process on which machine made it: a later save can tell the leftovers of a
// process that died from a file another one is still writing.
std::string tempName(const std::string& folder) {
  return folder + std::string(kTempPrefix) + hostTag() + "." + std::to_string(::getpid()) + "." +
         randomSuffix() + std::string(kTempSuffix);
}

// The process a temporary name of this machine was made by; 0 for any other name.
pid_t makerOf(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return 0;
  name.remove_prefix(kTempPrefix.size());
  const std::string host = hostTag() + ".";
  if (!name.starts_with(host)) return 0;
  name.remove_prefix(host.size());
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 10) return 0;
  long pid = 0;
  for (const char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}

// The errors by which a file system says it does not offer a way of copying, as opposed to a
// copy that went wrong (a full disk, the file size limit, an I/O error).
bool refused(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}


bool writeAll(int fd, const std::uint8_t* next, std::size_t left) {
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// What a pipe of the Pipe tier holds: a bigger pipe than the default 64 KB moves more per round.
constexpr int kPipeSize = 1 << 20;
constexpr std::int64_t kPageSize = 4096;

enum class PipeResult { Done, HandOn, Failed };

// Whether the file lies on a file system whose kernel copy can happen on the server (NFS, SMB,
// Ceph) or in a user-space file system (FUSE): there it costs the client nothing, whatever the
// offsets.
bool copiesOnTheServer(int fd) {
  struct statfs where {};
  if (::fstatfs(fd, &where) != 0) return false;
  switch (static_cast<unsigned long>(where.f_type)) {
    case 0x6969UL:      // NFS
    case 0xFE534D42UL:  // SMB2
    case 0xFF534D42UL:  // CIFS
    case 0x00C36400UL:  // Ceph
    case 0x65735546UL:  // FUSE
      return true;
    default:
      return false;
  }
}

// Splices the range into a pipe and on into `to`, a pipe's worth at a time. HandOn where the
// file systems refuse splicing or the source gives nothing more: the next tier carries on from
// `offset`, and nothing taken out of the source is lost on the way.
PipeResult copyThroughPipe(int from, int to, off_t& offset, std::int64_t& left) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return PipeResult::HandOn;
  const UniqueFd out(ends[0]);
  const UniqueFd in(ends[1]);
  // Where the system allows no pipe that big, the default one still works.
  int capacity = ::fcntl(in.get(), F_SETPIPE_SZ, kPipeSize);
  if (capacity <= 0) capacity = ::fcntl(in.get(), F_GETPIPE_SZ);
  if (capacity <= 0) return PipeResult::HandOn;
  while (left > 0) {
    // The pipe is empty here, so the call fills it and returns without waiting.
    const ssize_t taken = ::splice(from, &offset, in.get(), nullptr,
                                   static_cast<std::size_t>(std::min<std::int64_t>(left, capacity)),
                                   SPLICE_F_MOVE);
    if (taken < 0 && errno == EINTR) continue;
    if (taken == 0 || (taken < 0 && refused(errno))) return PipeResult::HandOn;
    if (taken < 0) return PipeResult::Failed;
    for (ssize_t inPipe = taken; inPipe > 0;) {
      const ssize_t put = ::splice(out.get(), nullptr, to, nullptr,
                                   static_cast<std::size_t>(inPipe), SPLICE_F_MOVE);
      if (put > 0) {
        inPipe -= put;
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && refused(errno)) {
        // The target takes no splice: what is in the pipe goes in by plain writes.
        std::uint8_t buffer[16384];
        while (inPipe > 0) {
          const ssize_t got = ::read(out.get(), buffer,
                                     std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(inPipe)));
          if (got < 0 && errno == EINTR) continue;
          if (got == 0) errno = EIO;  // the pipe holds less than the kernel said it took
          if (got <= 0 || !writeAll(to, buffer, static_cast<std::size_t>(got))) {
            return PipeResult::Failed;
          }
          inPipe -= got;
        }
        left -= taken;
        return PipeResult::HandOn;
      } else {
        // A file that takes nothing more and says no reason.
        if (put == 0) errno = EIO;
        return PipeResult::Failed;
      }
    }
    left -= taken;
  }
  return PipeResult::Done;
}

bool copyThroughBuffer(int from, int to, off_t offset, std::int64_t left) {
  const std::size_t size = static_cast<std::size_t>(
      std::clamp<std::int64_t>(left, 1, static_cast<std::int64_t>(kCopyBufferSize)));
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  while (left > 0) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(size)));
    const ssize_t got = ::pread(from, buffer.get(), wanted, offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got == 0) {
      // The source ended before the range did: it shrank since it was measured.
      errno = ENODATA;
      return false;
    }
    if (got < 0 || !writeAll(to, buffer.get(), static_cast<std::size_t>(got))) {
      return false;
    }
    offset += got;
    left -= got;
  }
  return true;
}

}  // namespace

void traceFileCall(std::string_view call) { traceCall(call); }

bool syncFileSystemOf(int fd) {
  traceCall("syncfs");
  return ::syncfs(fd) == 0;
}

void setFileCallTrace(std::function<void(std::string_view)> trace) {
  callTrace() = std::move(trace);
}

bool writeAll(int to, std::span<const std::uint8_t> bytes) {
  return writeAll(to, bytes.data(), bytes.size());
}

bool writeGathered(int to, std::span<const std::span<const std::uint8_t>> parts) {
  std::vector<iovec> left;
  for (const std::span<const std::uint8_t> part : parts) {
    if (!part.empty()) {
      left.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
    }
  }
  std::size_t first = 0;
  while (first < left.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    const ssize_t written = ::writev(to, left.data() + first, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    // Steps over what went out: whole spans, then part of the next.
    auto done = static_cast<std::size_t>(written);
    while (first < left.size() && done >= left[first].iov_len) {
      done -= left[first].iov_len;
      ++first;
    }
    if (done > 0) {
      left[first].iov_base = static_cast<std::uint8_t*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return true;
}

bool copyRange(int from, int to, const ByteRange& range, CopyTier first) {
  if (range.offset < 0 || range.count < 0) {
    return false;
  }
  CopyTier tier = first;
  off_t offset = range.offset;
  std::int64_t left = range.count;
  // Where the range starts at another place within a page than where it goes (a cut song
  // nearly always), the kernel copy goes through a pipe of 64 KB, and each round ends part-way
  // into a page of the target that the next round takes up again: that costs a third more than
  // a copy that lines up. Through a pipe of a megabyte it costs a tenth. A copy that lines up
  // can share blocks (btrfs, XFS) and keeps the kernel copy, as does one that a network file
  // system can make on its server.
  if (tier == CopyTier::KernelCopy && !copiesOnTheServer(to)) {
    const off_t target = ::lseek(to, 0, SEEK_CUR);
    if (target >= 0 && (offset - target) % kPageSize != 0) tier = CopyTier::Pipe;
  }
  // Both calls advance `offset` and the position of `to` by what they copied, so a later tier
  // carries on where an earlier one stopped. A call that copies nothing hands on as well: some
  // file systems answer 0 instead of an error, and the buffer tells a real end of file.
  while (left > 0 && tier == CopyTier::KernelCopy) {
    const ssize_t copied = ::copy_file_range(
        from, &offset, to, nullptr, static_cast<std::size_t>(std::min(left, kKernelChunk)), 0);
    if (copied > 0) {
      left -= copied;
    } else if (copied == 0 || refused(errno)) {
      tier = CopyTier::SendFile;
    } else if (errno != EINTR) {
      return false;
    }
  }
  if (left > 0 && tier == CopyTier::Pipe) {
    const PipeResult piped = copyThroughPipe(from, to, offset, left);
    if (piped == PipeResult::Failed) return false;
    tier = CopyTier::SendFile;
  }
  while (left > 0 && tier == CopyTier::SendFile) {
    const ssize_t sent =
        ::sendfile(to, from, &offset, static_cast<std::size_t>(std::min(left, kKernelChunk)));
    if (sent > 0) {
      left -= sent;
    } else if (sent == 0 || refused(errno)) {
      tier = CopyTier::ReadWrite;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return left == 0 || copyThroughBuffer(from, to, offset, left);
}

bool copyThroughReads(ReadableFile& from, int to, const ByteRange& range) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
      std::clamp<std::int64_t>(range.count, 1, static_cast<std::int64_t>(kCopyBufferSize))));
  for (std::int64_t done = 0; done < range.count;) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(range.count - done, static_cast<std::int64_t>(buffer.size())));
    const std::size_t got = from.readAt(range.offset + done, buffer.data(), wanted);
    if (got == 0) {
      errno = from.failed() ? EIO : ENODATA;
      return false;
    }
    if (!writeAll(to, buffer.data(), got)) return false;
    done += static_cast<std::int64_t>(got);
  }
  return true;
}

void sweepBeforeSaving(const std::string& folder) {
  if (sweepDue(folder)) removeDeadLeftovers(folder);
}

void removeDeadLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t maker = makerOf(entry->d_name);
    // A process that is gone: kill() finds no such process. One that lives (or a process that
    // now has its number) keeps its file.
    if (maker != 0 && ::kill(maker, 0) != 0 && errno == ESRCH) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

PendingFile::PendingFile(const std::string& folder, TempKind kind)
    : m_folder(folder), m_kind(kind) {
  // An unnamed file gets its name by a link through /proc, which must be there to give one.
  if (m_kind == TempKind::Unnamed && ::access("/proc/self/fd", X_OK) != 0) {
    m_kind = TempKind::Named;
  }
  if (m_kind == TempKind::Unnamed) {
    // 0666 lets the umask and the folder's default ACL decide a new file's mode.
    m_fd.reset(::open(m_folder.empty() ? "." : m_folder.c_str(),
                      O_WRONLY | O_TMPFILE | O_CLOEXEC | O_NOCTTY, 0666));
    if (m_fd) {
      return;
    }
    // A file system without unnamed files (or a kernel before them) says so with one of these;
    // a named file works there too, it just outlives a save that is killed part-way.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return;
    }
    m_kind = TempKind::Named;
  }
  for (int attempt = 0; attempt < kTempNameAttempts && !m_fd; ++attempt) {
    const std::string path = tempName(m_folder);
    m_fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (m_fd) {
      m_path = path;
    } else if (errno != EEXIST) {
      return;
    }
  }
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  m_fd.reset();
  if (!m_path.empty()) {
    ::unlink(m_path.c_str());
    m_path.clear();
  }
}

bool PendingFile::giveName() {
  const std::string self = "/proc/self/fd/" + std::to_string(m_fd.get());
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string path = tempName(m_folder);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      m_path = path;
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

bool PendingFile::publish(const std::string& target, bool durable) {
  // A file that replaces another must be on the disk before the rename: after a crash or a power
  // loss the folder could otherwise name a file whose bytes never got there, and neither the old
  // song nor the new one would be left. A new file needs no such care.
  const auto sync = [&] {
    if (!durable) return true;
    traceCall("fsync");
    return ::fsync(m_fd.get()) == 0;
  };
  const auto rename = [&] {
    traceCall("rename");
    return ::rename(m_path.c_str(), target.c_str()) == 0;
  };
  // A full disk or an I/O error on a network file system may show only when the file closes.
  if (!m_fd || (m_path.empty() && !giveName()) || !sync() || ::close(m_fd.release()) != 0 ||
      !rename()) {
    const int error = errno;
    discard();
    errno = error;
    return false;
  }
  m_path.clear();
  return true;
}

}  // namespace velkaro
