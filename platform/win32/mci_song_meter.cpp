#include "platform/win32/mci_song_meter.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/win32/mci_command.h"
#include "platform/win32/win32_text.h"
#include "mp3/audio_region.h"

namespace velkaro {

namespace {

constexpr std::size_t kLargestRead = 1u << 30;

// Measures the file's size and the place of its audio; reads, but never writes or plays.
bool measureFile(const std::wstring& path, SongMeasure& song) {
  // Sharing as a cut does: others may read meanwhile, nobody may write.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return false;
  }
  const ReadAt readAt = [file](std::int64_t offset, std::uint8_t* out, std::size_t length) {
    std::size_t total = 0;
    while (total < length && offset >= 0) {
      OVERLAPPED at{};
      const auto position = static_cast<std::uint64_t>(offset) + total;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD read = 0;
      const auto wanted = static_cast<DWORD>(std::min(length - total, kLargestRead));
      if (!ReadFile(file, out + total, wanted, &read, &at) || read == 0) break;
      total += read;
    }
    return total;
  };
  song.fileSize = size.QuadPart;
  const AudioRegion region = findAudioRegion(song.fileSize, readAt);
  song.audioBegin = region.begin;
  song.audioEnd = region.end;
  song.kind = looksLikeMpegAudio(region, readAt) ? SongKind::Mp3 : SongKind::NotMp3;
  CloseHandle(file);
  return true;
}

}  // namespace

MciSongMeter::MciSongMeter() : m_alias(uniqueMciAlias(L"velkaro_meter")) {}

SongMeasure MciSongMeter::measure(const std::string& path) {
  SongMeasure song;
  const std::wstring wide = toWide(path);
  if (wide.empty() || !measureFile(wide, song)) return SongMeasure{};
  if (song.kind != SongKind::Mp3) return song;

  std::optional<std::int32_t> length;
  if (mciOpenSong(wide, m_alias)) {
    length = mciNumber(mciCommand(L"status " + m_alias + L" length"));
    mciCommand(L"close " + m_alias);
  }
  // What Windows' own player cannot play, or plays as no time at all, is no song to cut by its
  // playing time.
  if (!length || *length <= 0) {
    song.kind = SongKind::NotMp3;
    return song;
  }
  song.lengthMs = *length;
  return song;
}

}  // namespace velkaro
