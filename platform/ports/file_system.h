#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Empty for an empty path, a missing file, a directory, an empty file, a file of 2 GiB or
  // more, or a read error.
  virtual std::vector<std::uint8_t> readWholeFile(const std::string& path) = 0;
  // Replaces the target only once the whole buffer is written; on failure the target is left
  // as it was. An empty buffer still gives a 0-byte file.
  virtual bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
  // Pattern: folder followed by a wildcard, e.g. "/music/*.mp3". Directories are skipped.
  virtual SearchStart findFirst(const std::string& pattern) = 0;
  virtual bool createDirectory(const std::string& path) = 0;
};

}  // namespace velkaro
