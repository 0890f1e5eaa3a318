#include "mp3/container_sniff.h"

#include <cstring>
#include <string_view>

namespace velkaro {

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
  // A tar archive names its format in its first header.
  if (at(257, "ustar")) return true;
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
