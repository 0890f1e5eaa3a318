#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/ports/file_system.h"

namespace velkaro {

// Range copies by the kernel's copy calls, one-folder search and folder creation on plain POSIX
// calls.
class PosixFileSystem : public FileSystem {
 public:
  // Saving onto a symbolic link writes the file the link names, even one that does not exist
  // yet; the link stays. Saving over a file keeps its mode and, where the process may, its
  // owner. A file without write permission is not replaced.
  // Every save first removes what saves of dead processes left in the folder.
  FileError writePieces(ReadableFile& source, std::span<const OutputPiece> pieces,
                        const std::string& target) override;
  using FileSystem::writePieces;
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override;
  // The search object is never null: when the folder cannot be opened or nothing matches, it
  // is already run out and its findNext gives an empty name.
  SearchStart findFirst(const std::string& pattern) override;
  FileError createDirectory(const std::string& path) override;
  PathKind kind(const std::string& path) override;
  bool sameFile(const std::string& a, const std::string& b) override;
  char separator() const override { return '/'; }
  // Every call works on descriptors of its own; nothing is shared between calls but the tests'
  // call trace (setFileCallTrace).
  bool usableFromManyThreads() const override { return true; }
};

// "*" matches any run of characters, "?" exactly one (a whole UTF-8 sequence); letters A to Z
// match regardless of case, every other byte only itself.
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace velkaro
