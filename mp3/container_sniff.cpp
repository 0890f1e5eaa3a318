#include "mp3/container_sniff.h"

#include <cstring>
#include <string_view>

namespace velkaro {
namespace {

bool tarHeaderSumHolds(std::span<const std::uint8_t> head) {
  constexpr std::size_t kHeader = 512;
  constexpr std::size_t kSumAt = 148;
  constexpr std::size_t kSumSize = 8;
  if (head.size() < kHeader) return false;
  std::size_t at = kSumAt;
  while (at < kSumAt + kSumSize && (head[at] == ' ' || head[at] == 0)) ++at;
  unsigned long written = 0;
  bool digits = false;
  for (; at < kSumAt + kSumSize && head[at] >= '0' && head[at] <= '7'; ++at) {
    written = written * 8 + (head[at] - '0');
    digits = true;
  }
  if (!digits) return false;
  // Most writers sum the bytes unsigned; some old ones signed.
  unsigned long sum = 0;
  long signedSum = 0;
  for (std::size_t i = 0; i < kHeader; ++i) {
    const std::uint8_t byte = i >= kSumAt && i < kSumAt + kSumSize ? ' ' : head[i];
    sum += byte;
    signedSum += static_cast<signed char>(byte);
  }
  return written == sum || static_cast<long>(written) == signedSum;
}

}  // namespace

bool isContainerFile(std::span<const std::uint8_t> head) {
  const std::string_view bytes(reinterpret_cast<const char*>(head.data()), head.size());
  const auto at = [&](std::size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
  };
  static constexpr std::string_view kAtStart[] = {
      "RIFF",
      "RIFX",
      "RF64",  // WAVE, AVI
      "OggS",
      "fLaC",
      "FORM",                              // Ogg, FLAC, AIFF and other IFF
      std::string_view("PK\x03\x04", 4),   // ZIP
      std::string_view("PK\x05\x06", 4),   // an empty ZIP
      "\x1A\x45\xDF\xA3",                  // Matroska, WebM
      "\x30\x26\xB2\x75\x8E\x66\xCF\x11",  // ASF, WMA
      "MAC ",
      "wvpk",
      "caff",
      ".RMF",
      "#!AMR",
      "MThd",
      std::string_view("\x00\x00\x01\xBA", 4),  // MPEG program stream (.mpg, VOB): a pack header
      std::string_view("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16),  // Wave64
      "\x1F\x8B",
      "7z\xBC\xAF\x27\x1C",
      "Rar!",
      "BZh",
      std::string_view("\xFD\x37zXZ", 5),  // xz
  };
  for (std::string_view magic : kAtStart) {
    if (at(0, magic)) return true;
  }
  // A tar archive names its format in its first header, whose checksum holds: the sum of its
  // 512 bytes, the checksum's own eight counted as spaces, in octal digits at 148. (Audio data
  // may hold "ustar" there by chance, and a song cut there would otherwise pass for an archive.)
  if (at(257, "ustar") && tarHeaderSumHolds(head)) return true;
  // MP4, M4A and QuickTime: a box size, then the box type.
  static constexpr std::string_view kBoxes[] = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
  for (std::string_view box : kBoxes) {
    if (at(4, box)) return true;
  }
  return false;
}

bool isArchiveEnd(std::span<const std::uint8_t> tail) {
  // The end of a ZIP archive's directory, without a comment: 22 bytes that start with PK 5 6 and
  // end with a comment length of 0.
  constexpr std::size_t kEnd = 22;
  if (tail.size() < kEnd) return false;
  const std::span<const std::uint8_t> end = tail.last(kEnd);
  return std::memcmp(end.data(), "PK\x05\x06", 4) == 0 && end[20] == 0 && end[21] == 0;
}

}  // namespace velkaro
