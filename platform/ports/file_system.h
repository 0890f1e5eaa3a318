#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

// The folders directly in a folder.
struct FolderListing {
  std::vector<std::string> names;     // bare names, in no particular order
  FileError error = FileError::None;  // why the folder could not be read; no names then
};

// One piece of an output file: a range of the source, or bytes made for the output (a header,
// a tag rewritten), which are never more than a few kilobytes.
struct OutputPiece {
  ByteRange source;                 // used when `bytes` is empty
  std::vector<std::uint8_t> bytes;  // written as they are
  std::int64_t size() const {
    return bytes.empty() ? source.count : static_cast<std::int64_t>(bytes.size());
  }
};

// A file open for reading; others may read it meanwhile but not write it. Closed when it goes.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The size when it was opened.
  virtual std::int64_t size() const = 0;
  // Whether the file is still as it was opened: its path still names it, and its size, its
  // modification time and the time its entry last changed are those it had then. Nothing that
  // cannot be told for certain counts as unchanged.
  virtual bool unchanged() = 0;
  // Reads up to `length` bytes at `offset`; fewer only at the end of the file, or when reading
  // fails, which failed() then tells.
  virtual std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t length) = 0;
  virtual bool failed() const = 0;
  // Where the first byte at or after `offset` that is not in a hole of a sparse file lies (the
  // size where only a hole follows). A hole reads as zeros; a file system that cannot tell says
  // `offset`.
  virtual std::int64_t dataFrom(std::int64_t offset) { return offset; }
  // The whole file as read when it was opened, where it was read into memory; empty otherwise.
  virtual std::span<const std::uint8_t> inMemory() const { return {}; }
};

// An output written in full but not yet in its target's place; destroying it before it is
// published leaves no trace of it.
class StagedFile {
 public:
  virtual ~StagedFile() = default;
  // Whether it takes the place of a file that exists: such an output must reach the disk before
  // its rename, which costs about as much for a group as for one.
  virtual bool replacesAFile() const { return false; }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Makes `target` hold the given pieces, one after the other, and nothing else: ranges of
  // `source`, read through the handle given, and bytes given here. The target is replaced only
  // once it is complete; on failure it is left as it was. Fails with SourceChanged when a range
  // lies outside the source as it was opened, when it shrinks during the copy, and when it is no
  // longer unchanged once every byte is copied: the output is then never written. No pieces
  // still give a 0-byte file. The source may be closed by the time it returns (a file that is
  // open cannot be replaced everywhere, and the target may be the source itself).
  virtual FileError writePieces(ReadableFile& source, std::span<const OutputPiece> pieces,
                                const std::string& target) = 0;
  // The same from the file at `source`, opened now; SourceChanged where it is no longer
  // `sourceSize` bytes (it changed since it was measured).
  FileError writePieces(const std::string& source, std::int64_t sourceSize,
                        std::span<const OutputPiece> pieces, const std::string& target) {
    const std::unique_ptr<ReadableFile> file = openForReading(source);
    if (!file || file->size() != sourceSize) return FileError::SourceChanged;
    return writePieces(*file, pieces, target);
  }
  // The first half of writePieces, for a group of outputs: the output is written in full, but
  // it takes its target's place only when publish() is given it. Null, with `error` saying why,
  // where it could not be written. Here the writing itself waits for publish(), reading the
  // source then; a file system that can do better writes now.
  virtual std::unique_ptr<StagedFile> stagePieces(std::shared_ptr<ReadableFile> source,
                                                  std::vector<OutputPiece> pieces,
                                                  const std::string& target, FileError& error);
  // Puts each staged output in its target's place, in order, and says for each whether it did:
  // the second half of writePieces. Outputs that replace files are made to last together
  // before any takes its place, so after a crash or a power cut every target is its old file or
  // the whole new one, and a group pays for that once.
  virtual std::vector<FileError> publish(std::span<const std::unique_ptr<StagedFile>> files);
  // A regular file opened for reading; null when it is missing, a folder or a device, or cannot
  // be opened.
  virtual std::unique_ptr<ReadableFile> openForReading(const std::string& path) = 0;
  // Pattern: folder followed by a wildcard, e.g. "/music/*.mp3". Directories are skipped.
  virtual SearchStart findFirst(const std::string& pattern) = 0;
  // The folders directly in `folder` (which ends in the separator), by bare name. Links to
  // folders (and junctions) are not among them: a tree walked through them may never end.
  virtual FolderListing subfolders(const std::string& folder) = 0;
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
  // The time the file at `path` was last modified, in nanoseconds since 1970-01-01 UTC; empty
  // where it cannot be told.
  virtual std::optional<std::int64_t> modifiedTime(const std::string& path) = 0;
  // Gives the file at `path` that modification time; false where it could not.
  virtual bool setModifiedTime(const std::string& path, std::int64_t nanoseconds) = 0;
  // Whether its calls may come from several threads at once.
  virtual bool usableFromManyThreads() const { return false; }
  // How many processors this process may run on (its affinity, not the machine's count), which
  // bounds how many of its calls gain from running at once; 0 where that cannot be told.
  virtual unsigned processorsUsable() const { return 0; }
};

namespace detail {
// The stand-in a file system that stages nothing gives: the write, kept for publish().
struct DeferredWrite final : StagedFile {
  std::shared_ptr<ReadableFile> source;
  std::vector<OutputPiece> pieces;
  std::string target;
};
}  // namespace detail

inline std::unique_ptr<StagedFile> FileSystem::stagePieces(std::shared_ptr<ReadableFile> source,
                                                           std::vector<OutputPiece> pieces,
                                                           const std::string& target,
                                                           FileError& error) {
  error = FileError::None;
  auto write = std::make_unique<detail::DeferredWrite>();
  write->source = std::move(source);
  write->pieces = std::move(pieces);
  write->target = target;
  return write;
}

inline std::vector<FileError> FileSystem::publish(
    std::span<const std::unique_ptr<StagedFile>> files) {
  std::vector<FileError> results;
  for (const std::unique_ptr<StagedFile>& file : files) {
    auto* const write = dynamic_cast<detail::DeferredWrite*>(file.get());
    results.push_back(write == nullptr || !write->source
                          ? FileError::Other
                          : writePieces(*write->source, write->pieces, write->target));
  }
  return results;
}

}  // namespace velkaro
