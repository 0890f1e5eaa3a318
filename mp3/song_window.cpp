#include "mp3/song_window.h"

#include <algorithm>

#include "mp3/frame_header.h"
#include "mp3/lame_crc.h"

namespace velkaro {
namespace {

// The block the thread keeps for the next song, and the largest a window borrows.
constexpr std::size_t kSpareBlock = SongWindow::kAhead.block;
// The CRC of bytes the trail does not cover is taken this many bytes at a time.
constexpr std::int64_t kCrcBlock = 256 * 1024;

}  // namespace

// The thread keeps one block for the next song: a folder of songs then reads into memory that is
// already there, rather than asking for and clearing a fresh block each time. A window that
// finds it taken (by another window further up the same thread) uses one of its own.
struct SongWindow::SpareBlock {
  std::unique_ptr<std::uint8_t[]> bytes;
  bool taken = false;
};

SongWindow::SongWindow(const ReadAt& readAt, std::int64_t end, bool& failed, Shape shape,
                       std::span<const std::uint8_t> whole)
    : m_readAt(readAt), m_end(end), m_failed(failed), m_shape(shape), m_whole(whole) {}

SongWindow::~SongWindow() {
  if (m_borrowed != nullptr) m_borrowed->taken = false;
}

void SongWindow::leaveTrail(CrcTrail& trail) {
  m_trail = &trail;
  m_crcAt = trail.from;
  m_crc = 0;
  trail.marks.assign(1, 0);
}

std::span<const std::uint8_t> SongWindow::at(std::int64_t offset, std::size_t want) {
  if (offset < 0) {
    m_failed = true;
    return {};
  }
  const std::int64_t left = std::max<std::int64_t>(0, m_end - offset);
  want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(want), left));
  if (!m_whole.empty() && m_length == 0 && static_cast<std::int64_t>(m_whole.size()) >= m_end) {
    m_data = m_whole.data();
    m_start = 0;
    m_length = m_end;
    followTrail();
  }
  if (offset < m_start || offset + static_cast<std::int64_t>(want) > m_start + m_length) {
    // The walk steps from frame to frame: where the next frame starts a little past the block,
    // the next block starts where this one ended, so that no byte goes unread.
    const std::int64_t loadedEnd = m_start + m_length;
    const bool follows = m_length > 0 && offset >= loadedEnd &&
                         offset - loadedEnd <= static_cast<std::int64_t>(kMaxFrameLength);
    const std::int64_t start =
        follows ? loadedEnd
                : std::max<std::int64_t>(0, offset - static_cast<std::int64_t>(m_shape.behind));
    const auto ahead = static_cast<std::size_t>(offset - start);
    // A block at a time, but never more than the song has left.
    const std::int64_t blockLeft = std::max<std::int64_t>(0, m_end - start);
    const std::size_t size =
        std::max(want + ahead, static_cast<std::size_t>(std::min<std::int64_t>(
                                   static_cast<std::int64_t>(m_shape.block), blockLeft)));
    std::uint8_t* data = buffer(size);
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), blockLeft));
    const std::size_t got = m_readAt(start, data, length);
    if (m_shape.wholeBlocks && got < length) m_failed = true;
    m_data = data;
    m_start = start;
    m_length = static_cast<std::int64_t>(got);
    followTrail();
  }
  const std::int64_t there = std::max<std::int64_t>(0, m_start + m_length - offset);
  return {m_data + (offset - m_start),
          static_cast<std::size_t>(std::min(static_cast<std::int64_t>(want), there))};
}

std::span<const std::uint8_t> SongWindow::exactly(std::int64_t offset, std::size_t count) {
  const std::span<const std::uint8_t> bytes = at(offset, count);
  if (bytes.size() < count) {
    m_failed = true;
    return {};
  }
  return bytes;
}

std::uint8_t* SongWindow::buffer(std::size_t size) {
  thread_local SpareBlock spare;
  if (size <= kSpareBlock && (m_borrowed != nullptr || !spare.taken)) {
    if (m_borrowed == nullptr) {
      if (!spare.bytes) spare.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kSpareBlock);
      spare.taken = true;
      m_borrowed = &spare;
    }
    return spare.bytes.get();
  }
  if (m_own.size() < size) m_own.resize(std::max(size, kSpareBlock));
  return m_own.data();
}

// Takes the CRC of the bytes of the block not yet in the trail, marking every spacing's worth;
// a block that starts past the trail's end leaves a gap, and the trail ends there.
void SongWindow::followTrail() {
  if (m_trail == nullptr || m_start > m_crcAt) {
    m_trail = nullptr;
    return;
  }
  const std::uint8_t* bytes = m_data + (m_crcAt - m_start);
  std::int64_t count = m_start + m_length - m_crcAt;
  while (count > 0) {
    const std::int64_t nextMark =
        m_trail->from + static_cast<std::int64_t>(m_trail->marks.size()) * CrcTrail::kSpacing;
    const std::int64_t take = std::min(count, nextMark - m_crcAt);
    m_crc = lameCrc({bytes, static_cast<std::size_t>(take)}, m_crc);
    bytes += take;
    count -= take;
    m_crcAt += take;
    if (m_crcAt == nextMark) m_trail->marks.push_back(m_crc);
  }
}

std::uint16_t SongWindow::crc(const CrcTrail& trail, std::int64_t offset, std::int64_t count,
                              std::uint16_t crc) {
  const std::int64_t end = offset + count;
  const auto markBefore = [&](std::int64_t at) {
    const auto k = std::min<std::int64_t>((at - trail.from) / CrcTrail::kSpacing,
                                          static_cast<std::int64_t>(trail.marks.size()) - 1);
    return trail.from + k * CrcTrail::kSpacing;
  };
  const auto markCrc = [&](std::int64_t mark) {
    return trail.marks[static_cast<std::size_t>((mark - trail.from) / CrcTrail::kSpacing)];
  };
  if (!trail.marks.empty() && offset >= trail.from) {
    const std::int64_t before = markBefore(offset);
    const std::int64_t last = markBefore(end);
    if ((offset - before) + (end - last) < count) {
      const std::uint16_t head = crcAsRead(before, offset - before, markCrc(before));
      const std::uint16_t whole = crcAsRead(last, end - last, markCrc(last));
      // Both the marked CRC before and the one to go on from are carried over the run.
      return whole ^ lameCrcAfterZeros(head ^ crc, count);
    }
  }
  return crcAsRead(offset, count, crc);
}

// The CRC of `count` bytes at `offset` as read, going on from `crc`; the window stays as it was.
std::uint16_t SongWindow::crcAsRead(std::int64_t offset, std::int64_t count, std::uint16_t crc) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(count, kCrcBlock)));
  while (count > 0 && !m_failed) {
    const auto want = static_cast<std::size_t>(std::min(count, kCrcBlock));
    if (m_readAt(offset, block.data(), want) != want) {
      m_failed = true;
      break;
    }
    crc = lameCrc(std::span(block).first(want), crc);
    offset += static_cast<std::int64_t>(want);
    count -= static_cast<std::int64_t>(want);
  }
  return crc;
}

}  // namespace velkaro
