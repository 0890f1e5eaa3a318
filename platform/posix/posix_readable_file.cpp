#include "platform/posix/posix_readable_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace velkaro {
namespace {

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

SongMemory::SongMemory(std::size_t bytes)
    : m_block(std::make_unique_for_overwrite<std::uint8_t[]>(largePages(bytes) + kLarge)) {
  const auto begin = reinterpret_cast<std::uintptr_t>(m_block.get());
  m_bytes = m_block.get() + ((kLarge - begin % kLarge) % kLarge);
  ::madvise(m_bytes, largePages(bytes), MADV_HUGEPAGE);
}

std::unique_ptr<PosixReadableFile> PosixReadableFile::open(const std::string& path,
                                                           std::int64_t wholeUpTo) {
  // O_NONBLOCK keeps a FIFO under an .mp3 name from blocking the open; it is turned away below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  return std::make_unique<PosixReadableFile>(std::move(fd), path, status, wholeUpTo);
}

PosixReadableFile::PosixReadableFile(UniqueFd fd, std::string path, const struct stat& opened,
                                     std::int64_t wholeUpTo)
    : m_fd(std::move(fd)), m_path(std::move(path)), m_opened(opened) {
  if (m_opened.st_size > 0 && m_opened.st_size <= wholeUpTo) readWhole();
}

std::size_t PosixReadableFile::readAt(std::int64_t offset, std::uint8_t* out, std::size_t length) {
  if (m_whole) {
    if (offset < 0 || offset >= size()) return 0;
    const std::size_t count = std::min(length, static_cast<std::size_t>(size() - offset));
    std::memcpy(out, m_whole.get() + offset, count);
    return count;
  }
  std::size_t done = 0;
  while (done < length && offset >= 0) {
    const ssize_t got = ::pread(m_fd.get(), out + done, length - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) m_failed = true;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::int64_t PosixReadableFile::dataFrom(std::int64_t offset) {
  const off_t data = ::lseek(m_fd.get(), static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return data;
  return errno == ENXIO ? size() : offset;
}

bool PosixReadableFile::unchanged() {
  // A write in place moves the modification time, and so does every truncation; one whose
  // modification time is set back afterwards (touch -d) still moves the change time, which
  // nobody but the kernel sets. A song replaced by a rename is another file under the path.
  struct stat now {};
  struct stat named {};
  return ::fstat(m_fd.get(), &now) == 0 && ::stat(m_path.c_str(), &named) == 0 &&
         now.st_size == m_opened.st_size && sameTime(now.st_mtim, m_opened.st_mtim) &&
         sameTime(now.st_ctim, m_opened.st_ctim) && named.st_dev == m_opened.st_dev &&
         named.st_ino == m_opened.st_ino;
}

void PosixReadableFile::readWhole() {
  const auto bytes = static_cast<std::size_t>(size());
  m_whole = SongMemory(bytes);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t got =
        ::pread(m_fd.get(), m_whole.get() + done, bytes - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Shorter than it was a moment ago, or unreadable: read where asked, as a long song is,
      // and let the reads and unchanged() tell.
      m_whole.reset();
      return;
    }
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace velkaro
