#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mp3/audio_region.h"

namespace velkaro {

// Where the length frame (TLEN, "TLE" in version 2.2) of a file's leading ID3v2 tag is, and all
// that is needed to write the tag again with another length in it: everything else of the tag
// is copied byte for byte.
struct Id3v2Length {
  int version = 0;                  // 2, 3 or 4
  std::uint8_t header[10] = {};     // the tag's header as it is
  bool footer = false;              // version 2.4 only: the header again at the end, as "3DI"
  std::int64_t tagSize = 0;         // the whole tag, header and footer included
  std::int64_t frameOffset = 0;     // the length frame, from its frame header on
  std::int64_t frameSize = 0;       // the length frame with its frame header
  std::vector<std::uint8_t> frameHeader;  // 6 bytes (2.2) or 10 bytes (2.3, 2.4)
  std::string milliseconds;         // what the frame says now
};

// The length frame of the ID3v2 tag at the start of the file, where the tag can be written again
// safely. Left alone (empty) are tags without one and tags where rewriting one frame would
// take more than that frame: a whole tag made unsynchronised in versions 2.2 and 2.3 (the frame
// sizes then count other bytes than those in the file), a version 2.2 tag marked compressed, an
// extended header carrying a CRC of the frames, and a length frame that is compressed,
// encrypted, grouped, unsynchronised or carries a data length indicator. So is a version 2.4 tag
// whose frame sizes, syncsafe or written as plain numbers as some writers did, do not tell for
// certain where the length frame is.
std::optional<Id3v2Length> findId3v2Length(std::int64_t fileSize, const ReadAt& readAt);

// The tag's pieces with the length frame saying `milliseconds`: a new tag header, the frames
// before the length frame as they are, the new length frame, the rest of the tag as it is, and a
// new footer where there is one. Each piece is either bytes to write or a range of the file.
// A tag that the new length would grow past the largest size a tag header can say is left as
// it is: one piece, the whole tag from the file.
struct TagPiece {
  std::int64_t offset = 0;  // a range of the file, when `bytes` is empty
  std::int64_t count = 0;
  std::vector<std::uint8_t> bytes;
};
std::vector<TagPiece> rewriteId3v2Length(const Id3v2Length& tag, std::int64_t milliseconds);

}  // namespace velkaro
