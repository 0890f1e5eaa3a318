#include "platform/posix/posix_file_copy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace velkaro {
namespace {

// One call's share of a kernel copy; the calls stop short of 2 GiB anyway.
constexpr std::int64_t kKernelChunk = std::int64_t{1} << 30;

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
    const ssize_t taken =
        ::splice(from, &offset, in.get(), nullptr,
                 static_cast<std::size_t>(std::min<std::int64_t>(left, capacity)), SPLICE_F_MOVE);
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
          const ssize_t got =
              ::read(out.get(), buffer,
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

}  // namespace velkaro
