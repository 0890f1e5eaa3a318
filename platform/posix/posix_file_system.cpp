#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

namespace velkaro {
namespace {

// Files of this size or more are refused: sizes and positions downstream are 32-bit signed.
constexpr off_t kReadLimit = off_t{1} << 31;
constexpr int kTempNameAttempts = 100;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release() { return std::exchange(m_fd, -1); }
  void reset(int fd) {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
    m_fd = fd;
  }

 private:
  int m_fd;
};

// Removes the temporary file of a save on every way out except success.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : m_path(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (!m_kept) {
      ::unlink(m_path.c_str());
    }
  }
  const std::string& path() const { return m_path; }
  void keep() { m_kept = true; }

 private:
  std::string m_path;
  bool m_kept = false;
};

std::size_t folderEnd(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string randomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::uint64_t kBase = sizeof(kAlphabet) - 1;
  std::random_device device;
  std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
  std::string suffix;
  for (int i = 0; i < 12; ++i) {
    suffix += kAlphabet[value % kBase];
    value /= kBase;
  }
  return suffix;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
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

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes of the character starting at `at`: a lead byte and its continuation bytes; a stray
// byte counts as one character, so broken UTF-8 still matches byte by byte.
std::size_t characterLength(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  if (static_cast<unsigned char>(text[at]) >= 0xC0) {
    while (at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
      ++length;
    }
  }
  return length;
}

class PosixFolderSearch final : public FolderSearch {
 public:
  PosixFolderSearch(DIR* dir, std::string wildcard) : m_dir(dir), m_wildcard(std::move(wildcard)) {}
  PosixFolderSearch(const PosixFolderSearch&) = delete;
  PosixFolderSearch& operator=(const PosixFolderSearch&) = delete;
  ~PosixFolderSearch() override { close(); }

  std::string findNext() override {
    while (m_dir != nullptr) {
      const dirent* entry = ::readdir(m_dir);
      if (entry == nullptr) {
        close();
        break;
      }
      if (wildcardMatch(m_wildcard, entry->d_name) && !isDirectory(*entry)) {
        return entry->d_name;
      }
    }
    return {};
  }

 private:
  bool isDirectory(const dirent& entry) const {
    if (entry.d_type == DT_DIR) {
      return true;
    }
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
      return false;
    }
    // Follows a link, so a link to a folder counts as a folder; a dangling link is a file.
    struct stat status {};
    return ::fstatat(::dirfd(m_dir), entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
  }

  void close() {
    if (m_dir != nullptr) {
      ::closedir(m_dir);
      m_dir = nullptr;
    }
  }

  DIR* m_dir;
  std::string m_wildcard;
};

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Where to resume after the last "*" when the characters after it stop matching.
  std::size_t starPattern = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = ++p;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += characterLength(name, n);
    } else if (p < pattern.size() && foldAscii(pattern[p]) == foldAscii(name[n])) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern;
      starName += characterLength(name, starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

std::vector<std::uint8_t> PosixFileSystem::readWholeFile(const std::string& path) {
  if (path.empty()) {
    return {};
  }
  // Linux has no share modes, and advisory locks bind only programs that ask for them. The read
  // is a snapshot instead: it takes the size fstat gives and no more, so a file growing meanwhile
  // yields its first bytes, and a file that shrinks under the read counts as a read error.
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused just below.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    return {};
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
      status.st_size >= kReadLimit) {
    return {};
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  while (filled < data.size()) {
    const ssize_t got = ::read(fd.get(), data.data() + filled, data.size() - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return {};
    }
    filled += static_cast<std::size_t>(got);
  }
  return data;
}

bool PosixFileSystem::writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty()) {
    return false;
  }
  std::string target = path;
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing) {
    // Folders, devices and FIFOs are never swapped for a regular file. A file without write
    // permission must fail even though renaming over it would succeed.
    if (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      return false;
    }
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
      // Save through the link into the file it names, as an in-place write would; the link stays.
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (resolved == nullptr) {
        return false;
      }
      target = resolved;
      std::free(resolved);
    }
  } else if (errno != ENOENT) {
    return false;
  }
  const std::size_t nameStart = folderEnd(target);
  if (nameStart == target.size()) {
    return false;
  }

  // Hidden and in the target's own folder, so the final rename stays on one file system.
  const std::string folder = target.substr(0, nameStart);
  std::string tempPath;
  UniqueFd fd;
  for (int attempt = 0; attempt < kTempNameAttempts && !fd; ++attempt) {
    tempPath = folder + ".velkaro-" + randomSuffix() + ".tmp";
    // 0666 lets the umask and the folder's default ACL decide a new file's mode.
    fd.reset(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd && errno != EEXIST) {
      return false;
    }
  }
  if (!fd) {
    return false;
  }
  TempFileGuard temp(tempPath);

  if (!writeAll(fd.get(), bytes)) {
    return false;
  }
  if (replacing) {
    // Saving over a file keeps its owner and mode.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Only a privileged process can give a file away; otherwise the new file is simply ours.
    }
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) {
      return false;
    }
  }
  // No fsync: it made a folder run several times slower than copying the files. Everything the
  // program can see fail (a full disk, a size limit, an I/O error) fails the write or the close
  // before the rename, and ext4 and btrfs flush a file renamed over another before the rename
  // itself reaches the disk.
  if (::close(fd.release()) != 0) {
    return false;
  }
  if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    return false;
  }
  temp.keep();
  return true;
}

SearchStart PosixFileSystem::findFirst(const std::string& pattern) {
  const std::size_t wildcardStart = folderEnd(pattern);
  const std::string folder = wildcardStart == 0 ? "." : pattern.substr(0, wildcardStart);
  SearchStart start;
  start.search =
      std::make_unique<PosixFolderSearch>(::opendir(folder.c_str()), pattern.substr(wildcardStart));
  start.name = start.search->findNext();
  return start;
}

bool PosixFileSystem::createDirectory(const std::string& path) {
  return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

}  // namespace velkaro
