/*
 * Keeps files as byte vectors in a map by path, behind the FileSystem interface. `put` stores or
 * replaces a file, `openForReading` hands out a File that reads that stored entry, and
 * `writePieces` assembles an output from literal bytes and ranges of an open source, then stores
 * it under the target path. Folder searches find nothing, creating a directory always succeeds,
 * and modification times are never known.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ports/file_system.h"
#include "tests/fuzz/fuzz_check.h"

namespace velkaro::fuzz {

// Files in memory, as the song meter and the cut see a file system: a song to measure and cut,
// and the outputs written from it. Nothing changes a file behind the program's back, and every
// read must ask for bytes inside the file.
class MemoryFiles final : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // `whole`: the file is opened as read into memory, which the meter then walks in place.
  void put(const std::string& path, Bytes bytes, bool whole = false) {
    // Replaces any earlier entry for the path in place, so a File already opened on it then reads
    // the new bytes.
    m_files[path] = {std::move(bytes), whole};
  }
  const Bytes* find(const std::string& path) const {
    const auto it = m_files.find(path);
    return it == m_files.end() ? nullptr : &it->second.bytes;
  }

  // Pieces join in order: a piece with bytes is copied as it is, and an empty one copies its range
  // of `source`. For example, with a source of 100 bytes, a range at 90 of 20 ends at 110, past
  // 100, so the result is SourceChanged.
  FileError writePieces(ReadableFile& source, std::span<const OutputPiece> pieces,
                        const std::string& target) override {
    Bytes out;
    for (const OutputPiece& piece : pieces) {
      if (!piece.bytes.empty()) {
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        continue;
      }
      const ByteRange& range = piece.source;
      if (range.offset < 0 || range.count < 0 || range.offset + range.count > source.size()) {
        // On any failure the target is not stored, since `put` only runs after every piece.
        return FileError::SourceChanged;
      }
      const std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(range.count));
      // A read shorter than the range also counts as a changed source.
      if (source.readAt(range.offset, out.data() + at, static_cast<std::size_t>(range.count)) !=
          static_cast<std::size_t>(range.count)) {
        return FileError::SourceChanged;
      }
    }
    put(target, std::move(out));
    return FileError::None;
  }
  using FileSystem::writePieces;

  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    const auto it = m_files.find(path);
    if (it == m_files.end()) return nullptr;
    return std::make_unique<File>(it->second);
  }
  // The search starts with an empty name, and NoMore's `findNext` also gives an empty name.
  SearchStart findFirst(const std::string&) override { return {"", std::make_unique<NoMore>()}; }
  FolderListing subfolders(const std::string&) override { return {}; }
  FileError createDirectory(const std::string&) override { return FileError::None; }
  PathKind kind(const std::string& path) override {
    return m_files.contains(path) ? PathKind::File : PathKind::Missing;
  }
  bool sameFile(const std::string& a, const std::string& b) override {
    // Two paths are the same file only when their texts match and that file is stored.
    return a == b && m_files.contains(a);
  }
  char separator() const override { return '/'; }
  std::optional<std::int64_t> modifiedTime(const std::string&) override { return std::nullopt; }
  bool setModifiedTime(const std::string&, std::int64_t) override { return false; }

 private:
  struct Entry {
    Bytes bytes;
    bool whole = false;
  };
  class File final : public ReadableFile {
   public:
    explicit File(const Entry& entry) : m_entry(entry) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(m_entry.bytes.size()); }
    bool unchanged() override { return true; }
    // A read at `size()` returns 0; otherwise it copies the smaller of `length` and the bytes
    // left.
    std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t length) override {
      FUZZ_REQUIRE(offset >= 0 && offset <= size());
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(length), size() - offset));
      std::copy_n(m_entry.bytes.begin() + offset, n, out);
      return n;
    }
    bool failed() const override { return false; }
    // Only files put with `whole` expose their bytes; the others give an empty span.
    std::span<const std::uint8_t> inMemory() const override {
      return m_entry.whole ? std::span<const std::uint8_t>(m_entry.bytes)
                           : std::span<const std::uint8_t>();
    }

   private:
    // Refers to the map's entry, which std::map keeps in place as other paths are added.
    const Entry& m_entry;
  };
  class NoMore final : public FolderSearch {
   public:
    std::string findNext() override { return {}; }
  };

  std::map<std::string, Entry> m_files;
};

}  // namespace velkaro::fuzz
