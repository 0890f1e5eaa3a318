#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ports/file_system.h"

namespace velkaro {

// Range copies by the kernel's copy calls, one-folder search and folder creation on plain POSIX
// calls.
class PosixFileSystem : public FileSystem {
 public:
  // Songs up to this size are read into memory once, whole, when they are opened; the walk of
  // their frames and their cut's output both come from there. Longer ones (a mix of hours) are
  // read piece by piece, and their cut copied by the kernel.
  static constexpr std::int64_t kWholeSongBytes = std::int64_t{32} << 20;
  explicit PosixFileSystem(std::int64_t wholeSongBytes = kWholeSongBytes)
      : m_wholeSongBytes(wholeSongBytes) {}

  // Saving onto a symbolic link writes the file the link names, even one that does not exist
  // yet; the link stays. Saving over a file keeps its mode and, where the process may, its
  // owner. A file without write permission is not replaced.
  // Every save first removes what saves of dead processes left in the folder.
  FileError writePieces(ReadableFile& source, std::span<const OutputPiece> pieces,
                        const std::string& target) override;
  using FileSystem::writePieces;
  // Writes the output now, from the song's memory or by the kernel's copy, under no name yet.
  std::unique_ptr<StagedFile> stagePieces(std::shared_ptr<ReadableFile> source,
                                          std::vector<OutputPiece> pieces,
                                          const std::string& target, FileError& error) override;
  // Outputs that replace files: one alone is synced with fsync, several with one syncfs.
  std::vector<FileError> publish(std::span<const std::unique_ptr<StagedFile>> files) override;
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override;
  // The search object is never null: when the folder cannot be opened or nothing matches, it
  // is already run out and its findNext gives an empty name.
  SearchStart findFirst(const std::string& pattern) override;
  // Entries of unknown type are looked at without following links.
  FolderListing subfolders(const std::string& folder) override;
  FileError createDirectory(const std::string& path) override;
  PathKind kind(const std::string& path) override;
  bool sameFile(const std::string& a, const std::string& b) override;
  char separator() const override { return '/'; }
  // Through links, as opening the file would. A folder has no time here and takes none; the
  // time the file was last read stays as it is.
  std::optional<std::int64_t> modifiedTime(const std::string& path) override;
  bool setModifiedTime(const std::string& path, std::int64_t nanoseconds) override;
  // Every call works on descriptors of its own; nothing is shared between calls but the tests'
  // call trace (setFileCallTrace).
  bool usableFromManyThreads() const override { return true; }
  // The processors of the calling thread's affinity mask (sched_getaffinity), which taskset
  // and cgroups' cpusets narrow.
  unsigned processorsUsable() const override;

 private:
  std::int64_t m_wholeSongBytes;
};

// "*" matches any run of characters, "?" exactly one (a whole UTF-8 sequence); letters A to Z
// match regardless of case, every other byte only itself.
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace velkaro
