#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "platform/posix/posix_file_copy.h"
#include "platform/posix/posix_pending_file.h"
#include "platform/posix/posix_readable_file.h"
#include "platform/utf8.h"
#include "platform/wildcard_match.h"

namespace velkaro {
namespace {

constexpr int kMaxLinkHops = 40;  // as many as the kernel follows in one path
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Where a save goes once the links on the way are followed; empty, with errno saying why, where
// it cannot go.
struct SaveTarget {
  std::string path;
  std::string folder;  // ends in '/', or empty for the current folder
  bool replacing = false;
  struct stat old {};
};

FileError fileErrorOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return FileError::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileError::NoPermission;
    case EISDIR:
      return FileError::IsFolder;
    case EFBIG:
      return FileError::TooLarge;
    default:
      return FileError::Other;
  }
}

std::size_t folderEnd(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// The text of a link; empty when it cannot be read.
std::string readLink(const std::string& path) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
    return {};
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<SaveTarget> resolveTarget(const std::string& target) {
  SaveTarget place;
  place.path = target;
  for (int hop = 0;; ++hop) {
    const std::size_t nameStart = folderEnd(place.path);
    if (nameStart == place.path.size()) {
      errno = EISDIR;
      return std::nullopt;
    }
    place.folder = place.path.substr(0, nameStart);
    struct stat entry {};
    if (::lstat(place.path.c_str(), &entry) != 0) {
      if (errno != ENOENT) {
        return std::nullopt;
      }
      return place;
    }
    if (!S_ISLNK(entry.st_mode)) {
      // Folders, devices and FIFOs are never swapped for a regular file. A file without write
      // permission must fail even though renaming over it would succeed.
      if (!S_ISREG(entry.st_mode)) {
        errno = S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
        return std::nullopt;
      }
      if (::faccessat(AT_FDCWD, place.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return std::nullopt;
      }
      place.replacing = true;
      place.old = entry;
      return place;
    }
    // Renaming over the link itself would turn it into a plain file, so the save goes to the
    // file the link names, as an in-place write would, whether that file exists yet or not.
    if (hop == kMaxLinkHops) {
      errno = ELOOP;
      return std::nullopt;
    }
    const std::string named = readLink(place.path);
    if (named.empty()) {
      return std::nullopt;
    }
    place.path = named.front() == '/' ? named : place.folder + named;
  }
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
  return velkaro::wildcardMatch(
      pattern, name, [](char a, char b) { return foldAscii(a) == foldAscii(b); },
      utf8::characterLength);
}

namespace {

// An output written in full into its target's folder, under no name or a hidden one.
struct PosixStagedFile final : StagedFile {
  explicit PosixStagedFile(const SaveTarget& where)
      : place(where), output(where.folder, TempKind::Unnamed) {}
  bool replacesAFile() const override { return place.replacing; }
  SaveTarget place;
  PendingFile output;
};

// Writes the output for `target`; null, with `error` saying why, where it could not be.
std::unique_ptr<PosixStagedFile> stage(ReadableFile& source, std::span<const OutputPiece> pieces,
                                       const std::string& target, FileError& error) {
  error = FileError::SourceChanged;
  const std::int64_t sourceSize = source.size();
  for (const OutputPiece& piece : pieces) {
    const ByteRange& range = piece.source;
    if (piece.bytes.empty() && (range.offset < 0 || range.count < 0 || range.offset > sourceSize ||
                                range.count > sourceSize - range.offset)) {
      return nullptr;
    }
  }
  // A song that changed since it was measured is not copied at all; one that changes during the
  // copy is caught once it is done, before the output can take the target's place, and one
  // that shrinks ends the copy early.
  if (!source.unchanged()) {
    return nullptr;
  }
  auto* const own = dynamic_cast<PosixReadableFile*>(&source);
  const std::optional<SaveTarget> place = resolveTarget(target);
  if (!place) {
    error = fileErrorOf(errno);
    return nullptr;
  }
  sweepBeforeSaving(place->folder);

  auto staged = std::make_unique<PosixStagedFile>(*place);
  PendingFile& output = staged->output;
  const auto failed = [&error](int why) {
    error = why == ENODATA ? FileError::SourceChanged : fileErrorOf(why);
    return nullptr;
  };
  if (!output.isOpen()) {
    return failed(errno);
  }
  if (own != nullptr && !own->whole().empty()) {
    // The song is in memory: the whole output goes out in one gathered write.
    std::vector<std::span<const std::uint8_t>> parts;
    for (const OutputPiece& piece : pieces) {
      parts.push_back(piece.bytes.empty()
                          ? own->whole().subspan(static_cast<std::size_t>(piece.source.offset),
                                                 static_cast<std::size_t>(piece.source.count))
                          : std::span<const std::uint8_t>(piece.bytes));
    }
    if (!writeGathered(output.fd(), parts)) {
      return failed(errno);
    }
  } else {
    for (const OutputPiece& piece : pieces) {
      bool written = false;
      if (!piece.bytes.empty()) {
        written = writeAll(output.fd(), piece.bytes);
      } else if (own != nullptr) {
        written = copyRange(own->fd(), output.fd(), piece.source);
      } else {
        written = copyThroughReads(source, output.fd(), piece.source);
      }
      if (!written) {
        return failed(errno);
      }
    }
  }
  if (!source.unchanged() || source.failed()) {
    return failed(ENODATA);
  }
  if (place->replacing) {
    // Saving over a file keeps its owner and mode. Only a privileged process can give a file
    // away; otherwise the new file is simply ours, so a failed fchown is no failure.
    [[maybe_unused]] const int owned = ::fchown(output.fd(), place->old.st_uid, place->old.st_gid);
    if (::fchmod(output.fd(), place->old.st_mode & 07777) != 0) {
      return failed(errno);
    }
  }
  if (place->replacing) {
    // It must reach the disk before its rename: the disk starts on it now, while the songs after
    // it are cut, and the group's sync waits only for what is left.
    ::sync_file_range(output.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  traceFileCall("staged");
  error = FileError::None;
  return staged;
}

}  // namespace

FileError PosixFileSystem::writePieces(ReadableFile& source, std::span<const OutputPiece> pieces,
                                       const std::string& target) {
  FileError error = FileError::None;
  std::unique_ptr<StagedFile> staged[] = {stage(source, pieces, target, error)};
  return staged[0] ? publish(staged).front() : error;
}

std::unique_ptr<StagedFile> PosixFileSystem::stagePieces(std::shared_ptr<ReadableFile> source,
                                                         std::vector<OutputPiece> pieces,
                                                         const std::string& target,
                                                         FileError& error) {
  if (!source) {
    error = FileError::SourceChanged;
    return nullptr;
  }
  return stage(*source, pieces, target, error);
}

std::vector<FileError> PosixFileSystem::publish(
    std::span<const std::unique_ptr<StagedFile>> files) {
  std::vector<PosixStagedFile*> staged;
  int replacing = 0;
  for (const std::unique_ptr<StagedFile>& file : files) {
    staged.push_back(dynamic_cast<PosixStagedFile*>(file.get()));
    if (staged.back() != nullptr && staged.back()->place.replacing) ++replacing;
  }
  // A file that replaces another reaches the disk before the rename, so that a crash cannot
  // leave neither. One file is synced on its own; a group with one sync of its file system,
  // which costs about as much as one file's. New files (a batch's outputs, the first time) are
  // not synced: losing one loses nothing that was there before, and syncing each made a folder
  // run several times slower than copying the files.
  int groupError = 0;
  if (replacing > 1) {
    const auto first = std::find_if(staged.begin(), staged.end(), [](PosixStagedFile* file) {
      return file != nullptr && file->place.replacing;
    });
    if (!syncFileSystemOf((*first)->output.fd())) groupError = errno;
  }
  std::vector<FileError> results;
  for (PosixStagedFile* file : staged) {
    if (file == nullptr) {
      results.push_back(FileError::Other);
    } else if (file->place.replacing && groupError != 0) {
      results.push_back(fileErrorOf(groupError));
    } else {
      const bool durable = file->place.replacing && replacing == 1;
      results.push_back(file->output.publish(file->place.path, durable) ? FileError::None
                                                                        : fileErrorOf(errno));
    }
  }
  return results;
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

FolderListing PosixFileSystem::subfolders(const std::string& folder) {
  FolderListing listing;
  DIR* const dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    listing.error = fileErrorOf(errno);
    return listing;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        listing.error = fileErrorOf(errno);
        listing.names.clear();
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      // Not following a link: a link to a folder is no subfolder.
      struct stat status {};
      isFolder = ::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(status.st_mode);
    }
    if (isFolder) listing.names.emplace_back(name);
  }
  ::closedir(dir);
  return listing;
}

unsigned PosixFileSystem::processorsUsable() const {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  if (::sched_getaffinity(0, sizeof processors, &processors) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&processors));
}

std::unique_ptr<ReadableFile> PosixFileSystem::openForReading(const std::string& path) {
  return PosixReadableFile::open(path, m_wholeSongBytes);
}

PathKind PosixFileSystem::kind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
  return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

bool PosixFileSystem::sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<std::int64_t> PosixFileSystem::modifiedTime(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  // Nanoseconds in 64 bits reach about 292 years either side of 1970; a time beyond that
  // cannot be told.
  std::int64_t nanoseconds = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(info.st_mtim.tv_sec), kNanosecondsPerSecond,
                             &nanoseconds) ||
      __builtin_add_overflow(nanoseconds, static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                             &nanoseconds)) {
    return std::nullopt;
  }
  return nanoseconds;
}

bool PosixFileSystem::setModifiedTime(const std::string& path, std::int64_t nanoseconds) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  // Seconds rounded down, so that a time before 1970 keeps its nanoseconds in [0, 1e9).
  std::int64_t seconds = nanoseconds / kNanosecondsPerSecond;
  std::int64_t rest = nanoseconds % kNanosecondsPerSecond;
  if (rest < 0) {
    seconds -= 1;
    rest += kNanosecondsPerSecond;
  }
  struct timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(rest);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

FileError PosixFileSystem::createDirectory(const std::string& path) {
  if (path.empty()) {
    return FileError::Other;
  }
  if (::mkdir(path.c_str(), 0777) == 0) {
    return FileError::None;
  }
  const int error = errno;
  // Made before, by an earlier run or anyone else; a link to a folder serves as well.
  struct stat status {};
  if (error == EEXIST) {
    const bool folder = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    return folder ? FileError::None : FileError::Other;
  }
  return fileErrorOf(error);
}

}  // namespace velkaro
