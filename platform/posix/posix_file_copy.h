#pragma once

// The parts PosixFileSystem::writePieces is built from. Only the adapter and its tests use them:
// the tests drive each way of copying and each kind of temporary file directly, since which one
// a save takes depends on the file systems it runs on.

#include <cstddef>
#include <functional>
#include <string_view>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/ports/file_system.h"
#include "platform/posix/unique_fd.h"

namespace velkaro {

// The ways of copying bytes between two files, fastest first. When the file systems refuse one
// (the files lie on different ones, or one does not offer the call), the rest of the copy goes
// to the next.
enum class CopyTier {
  KernelCopy,  // copy_file_range: may share blocks or copy on the server side
  Pipe,        // splice through a pipe of a megabyte: no copy through user space either
  SendFile,    // sendfile: still no copy through user space
  ReadWrite,   // pread and write through a buffer of a fixed size
};

// The buffer of the ReadWrite tier: copies never hold more than this of a song in memory.
inline constexpr std::size_t kCopyBufferSize = std::size_t{256} << 10;

// Appends `range` of the file `from` at the current position of `to`, starting with the tier
// `first`; a kernel copy of a range that starts at another place within a page than the place
// it goes to goes through the pipe instead (see copyRange). False when the source ends before the range does (errno ENODATA) or a read or write
// fails (errno says why); `to` may then hold part of the range.
bool copyRange(int from, int to, const ByteRange& range, CopyTier first = CopyTier::KernelCopy);

// Writes all of `bytes` at the current position of `to`; false, with errno saying why, when a
// write fails.
bool writeAll(int to, std::span<const std::uint8_t> bytes);
// The same for several spans, one after the other, in as few calls as the system allows.
bool writeGathered(int to, std::span<const std::span<const std::uint8_t>> parts);

// Appends `range` of `from`, read through its handle, at the current position of `to`: for a
// source that is no file of this system's own. False as copyRange is.
bool copyThroughReads(ReadableFile& from, int to, const ByteRange& range);

// Removes the named temporary files that processes of this machine which are gone left in
// `folder`: a save killed part-way, where the file system has no unnamed files or while a file
// that replaces another was being synced under its temporary name.
void removeDeadLeftovers(const std::string& folder);
// The same for a save into `folder`, at most once a second for each folder: a folder batch saves
// many files into one.
void sweepBeforeSaving(const std::string& folder);

// Makes everything written to the file system that holds `fd` reach the disk; false, with errno
// saying why, where it cannot.
bool syncFileSystemOf(int fd);

// Tells the tests' call trace of `call`, where one is set.
void traceFileCall(std::string_view call);

// Tells the calls that make a save last ("staged" when an output is written in full, "fsync",
// "syncfs", "rename") as they are made; for tests. Not to be set while saves run on other
// threads (a folder batch).
void setFileCallTrace(std::function<void(std::string_view)> trace);

enum class TempKind {
  Unnamed,  // O_TMPFILE: has no name until it is published, so nothing outlives a killed save
  Named,    // a hidden name in the folder from the start
};

// A new file that takes the place of its target only once it is complete. Destroying it before
// publish() leaves no trace of it.
class PendingFile {
 public:
  // Opens an empty file in `folder` (empty for the current one, else ending in '/'). An Unnamed
  // file falls back to a Named one where the file system cannot make unnamed files; `kind()`
  // tells which it got.
  PendingFile(const std::string& folder, TempKind kind);
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  bool isOpen() const { return static_cast<bool>(m_fd); }
  int fd() const { return m_fd.get(); }
  TempKind kind() const { return m_kind; }
  // Closes the file and renames it over `target`, which must lie in the same folder; `durable`
  // first makes its bytes reach the disk. On false the target is as it was, the file is gone
  // and errno says why.
  bool publish(const std::string& target, bool durable = false);

 private:
  bool giveName();
  void discard();

  std::string m_folder;
  UniqueFd m_fd;
  TempKind m_kind;
  std::string m_path;  // the file's name once it has one, until it is published
};

}  // namespace velkaro
