#pragma once

#include <string>
#include <string_view>

#include "platform/ports/file_system.h"

namespace velkaro {

// Files through the Win32 API. Paths are UTF-8 inside the program and UTF-16 at the API, so
// every name NTFS can hold works. Folders are separated by '\'; '/' is accepted as well.
class Win32FileSystem final : public FileSystem {
 public:
  FileError writePieces(ReadableFile& source, std::span<const OutputPiece> pieces,
                        const std::string& target) override;
  using FileSystem::writePieces;
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override;
  SearchStart findFirst(const std::string& pattern) override;
  // Symbolic links and junctions to folders are left out.
  FolderListing subfolders(const std::string& folder) override;
  FileError createDirectory(const std::string& path) override;
  PathKind kind(const std::string& path) override;
  bool sameFile(const std::string& a, const std::string& b) override;
  char separator() const override { return '\\'; }
  // The last-write time, following links as opening the file would; FILETIME's 100 ns steps.
  std::optional<std::int64_t> modifiedTime(const std::string& path) override;
  // Sets the last-write time alone, to the 100 ns step at or before the one given; a read-only
  // file takes it too. A time after the year 2262 reads as none.
  bool setModifiedTime(const std::string& path, std::int64_t nanoseconds) override;
  // Every call works on handles of its own; nothing is shared between calls.
  bool usableFromManyThreads() const override { return true; }
  // The processors of the process's affinity mask (the first processor group's, as
  // GetProcessAffinityMask tells them).
  unsigned processorsUsable() const override;
};

// How the names of a save's temporary files start: "~velkaro-", this machine's name, "-". The
// process's number follows, so that a later save can tell what a save killed part-way left.
const std::wstring& temporaryNamePrefix();

// Whether a bare file name matches a pattern of "*" and "?" without regard to letter case, as
// the file system compares names.
bool wildcardMatch(std::wstring_view pattern, std::wstring_view name);

}  // namespace velkaro
