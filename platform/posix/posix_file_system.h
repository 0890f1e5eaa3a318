#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/file_system.h"

namespace velkaro {

// Whole-file read and write, one-folder search and folder creation on plain POSIX calls.
class PosixFileSystem : public FileSystem {
 public:
  std::vector<std::uint8_t> readWholeFile(const std::string& path) override;
  bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) override;
  // The search object is never null: when the folder cannot be opened or nothing matches, it
  // is already run out and its findNext gives an empty name.
  SearchStart findFirst(const std::string& pattern) override;
  bool createDirectory(const std::string& path) override;
};

// "*" matches any run of characters, "?" exactly one (a whole UTF-8 sequence); letters A to Z
// match regardless of case, every other byte only itself.
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace velkaro
