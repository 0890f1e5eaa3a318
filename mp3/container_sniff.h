#pragma once

#include <cstdint>
#include <span>

namespace velkaro {

// The file's own signature says it is some other kind of file that may carry MPEG audio inside
// (MP4/M4A/MOV, RIFF WAVE or AVI, Wave64, Ogg, FLAC, ZIP, tar, Matroska, ASF, AIFF, MPEG program
// streams and the like): cutting its bytes would throw the container away.
// `head` holds the file's first bytes (512 of them are enough for every kind it knows).
bool isContainerFile(std::span<const std::uint8_t> head);
// The file's last bytes end a ZIP archive's directory, whatever comes before it (a program that
// unpacks the archive, say).
bool isArchiveEnd(std::span<const std::uint8_t> tail);

}  // namespace velkaro
