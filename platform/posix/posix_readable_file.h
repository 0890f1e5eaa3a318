#pragma once

// A song open for reading, and the memory a song read whole is kept in. The file system's saves
// write straight from that memory or the file's descriptor.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/ports/file_system.h"
#include "platform/posix/unique_fd.h"

namespace velkaro {

// Memory for a song's bytes. Taken from the heap, which hands a batch the same memory song after
// song; where it is fresh (the first song, a single cut) it asks for pages of 2 MiB, and is
// placed at such a page's start so that all of it can have them: a song read whole is touched
// once, and with small pages most of that time goes to the faults of its thousands of pages.
class SongMemory {
 public:
  SongMemory() = default;
  explicit SongMemory(std::size_t bytes);
  std::uint8_t* get() const { return m_bytes; }
  explicit operator bool() const { return m_bytes != nullptr; }
  void reset() {
    m_block.reset();
    m_bytes = nullptr;
  }

 private:
  static constexpr std::size_t kLarge = std::size_t{2} << 20;
  static std::size_t largePages(std::size_t bytes) {
    return (bytes + kLarge - 1) / kLarge * kLarge;
  }
  std::unique_ptr<std::uint8_t[]> m_block;
  std::uint8_t* m_bytes = nullptr;
};

// A song open for reading. Linux has no share modes, and advisory locks bind only programs that
// ask for them, so others may change the song under it: what it was at the open is kept, and
// unchanged() compares the file with it.
//
// A song of up to `wholeUpTo` bytes is read once, whole, when it is opened: the walk of its
// frames reads every byte anyway, and a cut then writes its output from the same memory instead
// of having the kernel read the song a second time. A longer one is read where asked.
class PosixReadableFile final : public ReadableFile {
 public:
  // Null where the path names no regular file that can be opened (a FIFO, a folder, a device).
  static std::unique_ptr<PosixReadableFile> open(const std::string& path, std::int64_t wholeUpTo);

  PosixReadableFile(UniqueFd fd, std::string path, const struct stat& opened,
                    std::int64_t wholeUpTo);
  int fd() const { return m_fd.get(); }
  std::span<const std::uint8_t> inMemory() const override { return whole(); }
  // The song's bytes as read at the open; empty where it was not read whole.
  std::span<const std::uint8_t> whole() const {
    return m_whole ? std::span<const std::uint8_t>(m_whole.get(), static_cast<std::size_t>(size()))
                   : std::span<const std::uint8_t>();
  }
  std::int64_t size() const override { return m_opened.st_size; }
  std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t length) override;
  bool failed() const override { return m_failed; }
  std::int64_t dataFrom(std::int64_t offset) override;
  bool unchanged() override;

 private:
  void readWhole();

  UniqueFd m_fd;
  std::string m_path;
  struct stat m_opened;
  SongMemory m_whole;
  bool m_failed = false;
};

}  // namespace velkaro
