#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velkaro {

// An open search of one folder; destroying it closes the search.
class FolderSearch {
 public:
  virtual ~FolderSearch() = default;
  // The next bare name; empty when the search has run out.
  virtual std::string findNext() = 0;
};

struct SearchStart {
  std::string name;  // bare name of the first match; empty when there is none
  // Never null, even when nothing matched or the folder could not be read.
  std::unique_ptr<FolderSearch> search;
};

// Bytes [offset, offset + count) of a file.
struct ByteRange {
  std::int64_t offset = 0;
  std::int64_t count = 0;
  bool operator==(const ByteRange&) const = default;
};

// Why a write or a new folder failed, as far as the user can act on it.
enum class FileError {
  None,
  NoSpace,        // the disk or the user's quota is full
  NoPermission,   // not allowed to write there (read-only file, folder or medium included)
  IsFolder,       // a folder stands where the file would go
  TooLarge,       // the file would pass the system's or the process's file-size limit
  SourceChanged,  // the song is not as it was measured (changed, shrunk, gone) or not readable
  Other,
};

enum class PathKind { Missing, Folder, File };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Makes `target` hold the given ranges of `source`, one after the other, and nothing else.
  // The target is replaced only once it is complete; on failure it is left as it was. Fails
  // with SourceChanged when the source's size is no longer `sourceSize` (it changed since it
  // was measured), when it shrinks during the copy, or when a range lies outside it. No ranges
  // still give a 0-byte file.
  virtual FileError copyRanges(const std::string& source, std::int64_t sourceSize,
                               std::span<const ByteRange> ranges, const std::string& target) = 0;
  // Pattern: folder followed by a wildcard, e.g. "/music/*.mp3". Directories are skipped.
  virtual SearchStart findFirst(const std::string& pattern) = 0;
  // Creates one folder level. None when the folder exists afterwards, made now or before.
  virtual FileError createDirectory(const std::string& path) = 0;
  // Whether a path names a folder, something else, or nothing, following links as opening it
  // would.
  virtual PathKind kind(const std::string& path) = 0;
  // Whether both paths name one existing file or folder (through links, letter case or other
  // spellings).
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;
  // The separator of folders in a path: '/' or '\'.
  virtual char separator() const = 0;
};

}  // namespace velkaro
