#include "mp3/audio_region.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "mp3/bytes.h"

namespace velkaro {
namespace {

// Tags stacked deeper than this are not tags a tagger wrote; the rest counts as audio.
constexpr int kMaxLeadingTags = 16;
constexpr int kMaxTrailingTags = 8;

constexpr std::int64_t kId3v2HeaderSize = 10;
constexpr std::int64_t kId3v1Size = 128;
constexpr std::int64_t kId3v1ExtendedSize = 227;
constexpr std::int64_t kApeFooterSize = 32;
constexpr std::uint32_t kApeHasHeader = 1u << 31;
constexpr std::uint32_t kApeIsHeader = 1u << 29;
constexpr std::string_view kLyricsBegin = "LYRICSBEGIN";
constexpr std::string_view kLyrics1End = "LYRICSEND";
constexpr std::string_view kLyrics2End = "LYRICS200";
constexpr std::int64_t kLyrics2SizeDigits = 6;
// Lyrics3 v1 holds at most 5100 bytes of lyrics between its two markers.
constexpr std::int64_t kLyrics1MaxSize = 5100 + 11 + 9;

bool startsWith(const std::uint8_t* bytes, std::string_view text) {
  return std::memcmp(bytes, text.data(), text.size()) == 0;
}

std::uint32_t littleEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// The whole size of an ID3v2 tag from its ten-byte header (or footer, which has the same form).
std::optional<std::int64_t> id3v2Size(const std::uint8_t* h) {
  if (h[3] == 0xFF || h[4] == 0xFF) return std::nullopt;
  const std::optional<std::int64_t> body = readSyncSafe({h + 6, 4});
  if (!body) return std::nullopt;
  // Only version 2.4 defines the footer flag.
  const bool footer = h[3] >= 4 && (h[5] & 0x10) != 0;
  return kId3v2HeaderSize + *body + (footer ? kId3v2HeaderSize : 0);
}

// Each of these looks for one kind of tag ending at `end`, with `room` bytes of possible audio
// before that, and gives its size, or 0 when there is none.

std::int64_t id3v1Size(const ReadAt& readAt, std::int64_t end, std::int64_t room) {
  std::uint8_t marker[4];
  if (room < kId3v1Size || !readExactly(readAt, end - kId3v1Size, std::span(marker).first(3)) ||
      !startsWith(marker, "TAG")) {
    return 0;
  }
  const std::int64_t extended = kId3v1Size + kId3v1ExtendedSize;
  if (room >= extended && readExactly(readAt, end - extended, marker) &&
      startsWith(marker, "TAG+")) {
    return extended;
  }
  return kId3v1Size;
}

std::int64_t apeSize(const ReadAt& readAt, std::int64_t end, std::int64_t room) {
  std::uint8_t footer[kApeFooterSize];
  if (room < kApeFooterSize || !readExactly(readAt, end - kApeFooterSize, footer) ||
      !startsWith(footer, "APETAGEX")) {
    return 0;
  }
  // The size counts the items and the footer, never the header.
  const std::int64_t size = littleEndian32(footer + 12);
  const std::uint32_t flags = littleEndian32(footer + 20);
  if ((flags & kApeIsHeader) != 0 || size < kApeFooterSize || size > room) return 0;
  if ((flags & kApeHasHeader) != 0 && size + kApeFooterSize <= room) {
    std::uint8_t header[8];
    if (readExactly(readAt, end - size - kApeFooterSize, header) &&
        startsWith(header, "APETAGEX")) {
      return size + kApeFooterSize;
    }
  }
  return size;
}

std::int64_t lyrics3v2Size(const ReadAt& readAt, std::int64_t end, std::int64_t room) {
  std::uint8_t trailer[kLyrics2SizeDigits + 9];
  const auto trailerSize = static_cast<std::int64_t>(sizeof trailer);
  if (room < trailerSize + static_cast<std::int64_t>(kLyricsBegin.size()) ||
      !readExactly(readAt, end - trailerSize, trailer) ||
      !startsWith(trailer + kLyrics2SizeDigits, kLyrics2End)) {
    return 0;
  }
  // The six digits count from the start marker up to themselves.
  std::int64_t size = 0;
  for (int i = 0; i < kLyrics2SizeDigits; ++i) {
    if (trailer[i] < '0' || trailer[i] > '9') return 0;
    size = size * 10 + (trailer[i] - '0');
  }
  const std::int64_t total = size + trailerSize;
  std::uint8_t begin[kLyricsBegin.size()];
  if (total > room || !readExactly(readAt, end - total, begin) ||
      !startsWith(begin, kLyricsBegin)) {
    return 0;
  }
  return total;
}

std::int64_t lyrics3v1Size(const ReadAt& readAt, std::int64_t end, std::int64_t room) {
  const auto endMarker = static_cast<std::int64_t>(kLyrics1End.size());
  std::uint8_t marker[kLyrics1End.size()];
  if (room < endMarker + static_cast<std::int64_t>(kLyricsBegin.size()) ||
      !readExactly(readAt, end - endMarker, marker) || !startsWith(marker, kLyrics1End)) {
    return 0;
  }
  // No size field: the start marker is the last one within reach.
  const std::int64_t reach = std::min(room, kLyrics1MaxSize);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(reach));
  if (!readExactly(readAt, end - reach, tail)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(tail.data()), tail.size());
  const std::size_t at = text.rfind(kLyricsBegin);
  if (at == std::string_view::npos) return 0;
  return reach - static_cast<std::int64_t>(at);
}

// ID3v2.4 may also be appended, found then by its footer "3DI".
std::int64_t appendedId3v2Size(const ReadAt& readAt, std::int64_t end, std::int64_t room) {
  std::uint8_t footer[kId3v2HeaderSize];
  if (room < 2 * kId3v2HeaderSize || !readExactly(readAt, end - kId3v2HeaderSize, footer) ||
      !startsWith(footer, "3DI") || footer[3] != 4) {
    return 0;
  }
  const std::optional<std::int64_t> size = id3v2Size(footer);
  std::uint8_t header[3];
  if (!size || *size > room || !readExactly(readAt, end - *size, header) ||
      !startsWith(header, "ID3")) {
    return 0;
  }
  return *size;
}

}  // namespace

AudioRegion findAudioRegion(std::int64_t fileSize, const ReadAt& readAt) {
  std::int64_t begin = 0;
  for (int tag = 0; tag < kMaxLeadingTags; ++tag) {
    std::uint8_t header[kId3v2HeaderSize];
    if (!readExactly(readAt, begin, header) || !startsWith(header, "ID3")) break;
    const std::optional<std::int64_t> size = id3v2Size(header);
    if (!size) break;
    if (*size > fileSize - begin) return {fileSize, fileSize};
    begin += *size;
  }

  std::int64_t end = fileSize;
  bool id3v1Seen = false;
  for (int tag = 0; tag < kMaxTrailingTags; ++tag) {
    const std::int64_t room = end - begin;
    std::int64_t size = 0;
    // ID3v1 sits at the very end, or under an APE tag; there is only ever one.
    if (!id3v1Seen) {
      size = id3v1Size(readAt, end, room);
      id3v1Seen = size > 0;
    }
    if (size == 0) size = apeSize(readAt, end, room);
    if (size == 0) size = lyrics3v2Size(readAt, end, room);
    if (size == 0) size = lyrics3v1Size(readAt, end, room);
    if (size == 0) size = appendedId3v2Size(readAt, end, room);
    if (size == 0) break;
    end -= size;
  }
  return {begin, end};
}

}  // namespace velkaro
