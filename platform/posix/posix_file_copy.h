#pragma once

// The ways a save copies a song's bytes into its output. Only the adapter and its tests use them:
// the tests drive each way of copying directly, since which one a save takes depends on the file
// systems it runs on.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ports/file_system.h"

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
// `first` and going down the tiers as the file systems refuse them. A kernel copy starts with the
// pipe instead where the range begins at another place within a page than the position it goes
// to, unless `to` lies on a file system that copies on its server: the kernel itself copies such
// a range through a small pipe, in rounds that each end part-way into a page. False for a range
// with a negative offset or count, when the source ends before the range does (errno ENODATA) or
// when a read or write fails (errno says why); `to` may then hold part of the range.
bool copyRange(int from, int to, const ByteRange& range, CopyTier first = CopyTier::KernelCopy);

// Writes all of `bytes` at the current position of `to`; false, with errno saying why, when a
// write fails.
bool writeAll(int to, std::span<const std::uint8_t> bytes);
// The same for several spans, one after the other, in as few calls as the system allows.
bool writeGathered(int to, std::span<const std::span<const std::uint8_t>> parts);

// Appends `range` of `from`, read through its handle, at the current position of `to`: for a
// source that is no file of this system's own. False as copyRange is.
bool copyThroughReads(ReadableFile& from, int to, const ByteRange& range);

}  // namespace velkaro
