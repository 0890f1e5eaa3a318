#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "mp3/audio_region.h"

namespace velkaro {

// The LAME tag's CRC of a song's bytes from `from` on, as the walk of its frames read them:
// `marks[k]` is the CRC of the `k * kSpacing` bytes from `from`, for as far as the walk read
// every byte in order. A cut takes the CRC of its kept audio from these marks and the few bytes
// it reads at its two ends, rather than reading all of it again.
struct CrcTrail {
  static constexpr std::int64_t kSpacing = 8 * 1024;
  std::int64_t from = 0;
  std::vector<std::uint16_t> marks;
};

// A song's bytes, read through a window that moves along with the reads: the walk of the frames
// steps through the whole song a block at a time, a cut looks at the few frames around its start.
class SongWindow {
 public:
  // How the window reads where the bytes asked for are not in it: a block of `block` bytes (more
  // where one read asks for more) that starts `behind` bytes before them, so that reads that step
  // back a little find their bytes still there. With `wholeBlocks`, a block that reads short is a
  // failed read, whatever was asked for; without, only bytes asked for and not there are.
  struct Shape {
    std::size_t block = 0;
    std::size_t behind = 0;
    bool wholeBlocks = false;
  };
  // Forward through the song, a large block at a time, every byte of it read: the walk of its
  // frames.
  static constexpr Shape kAhead{std::size_t{256} << 10, 0, true};
  // A small window mostly behind the bytes asked for: the reservoir is looked for in the frames
  // before.
  static constexpr Shape kAround{8 * 1024, 4 * 1024, false};

  // Reads the song's bytes before `end` through `readAt`; a read that fails (as `shape` says)
  // sets `failed`. `whole`, where not empty and holding the bytes up to `end`, is the song
  // already in memory: the window is then a view of it rather than a copy.
  SongWindow(const ReadAt& readAt, std::int64_t end, bool& failed, Shape shape = kAhead,
             std::span<const std::uint8_t> whole = {});
  ~SongWindow();
  SongWindow(const SongWindow&) = delete;
  SongWindow& operator=(const SongWindow&) = delete;

  // Takes the CRC of every byte as it first passes into `trail`, starting at `trail.from`, for
  // as long as the blocks follow each other; the trail ends where one leaves a gap.
  void leaveTrail(CrcTrail& trail);

  // Bytes from `offset` on, `want` of them unless the song ends first or reading fails; valid
  // until the next call.
  std::span<const std::uint8_t> at(std::int64_t offset, std::size_t want);
  // All of the `count` bytes at `offset`, valid until the next call; empty, and the song marked
  // as not read, where they are not there.
  std::span<const std::uint8_t> exactly(std::int64_t offset, std::size_t count);

  // Marks the song as not read as it was measured.
  void fail() { m_failed = true; }

  // The LAME tag's CRC of `count` bytes at `offset`, going on from `crc`. Where the walk left
  // `trail` over them, only the bytes between its marks and the two ends are read.
  std::uint16_t crc(const CrcTrail& trail, std::int64_t offset, std::int64_t count,
                    std::uint16_t crc);

 private:
  struct SpareBlock;
  std::uint8_t* buffer(std::size_t size);
  void followTrail();
  std::uint16_t crcAsRead(std::int64_t offset, std::int64_t count, std::uint16_t crc);

  const ReadAt& m_readAt;
  std::int64_t m_end;
  bool& m_failed;
  Shape m_shape;
  std::span<const std::uint8_t> m_whole;
  CrcTrail* m_trail = nullptr;
  std::int64_t m_crcAt = 0;
  std::uint16_t m_crc = 0;
  const std::uint8_t* m_data = nullptr;
  SpareBlock* m_borrowed = nullptr;
  std::vector<std::uint8_t> m_own;
  std::int64_t m_start = 0;
  std::int64_t m_length = 0;
};

}  // namespace velkaro
