#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mp3/audio_region.h"

namespace velkaro {

// Where the length frame (TLEN, "TLE" in version 2.2) of a file's leading ID3v2 tag is, and all
// that is needed to write the tag again with another length in it: everything else of the tag
// is copied byte for byte.
struct Id3v2Length {
  int version = 0;                        // 2, 3 or 4
  std::uint8_t header[10] = {};           // the tag's header as it is
  bool footer = false;                    // version 2.4 only: the header again at the end, as "3DI"
  std::int64_t tagSize = 0;               // the whole tag, header and footer included
  std::int64_t frameOffset = 0;           // the length frame, from its frame header on
  std::int64_t frameSize = 0;             // the length frame with its frame header
  std::vector<std::uint8_t> frameHeader;  // 6 bytes (2.2) or 10 bytes (2.3, 2.4)
  std::string milliseconds;               // what the frame says now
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

// Text frames to set in a tag, UTF-8; an empty one is left as the tag has it.
struct TagText {
  std::string title;      // TIT2 (TT2 in version 2.2)
  std::string performer;  // TPE1 (TP1)
  std::string album;      // TALB (TAL)
  std::string track;      // TRCK (TRK), e.g. "3/12"
};

// The leading bytes of a song (everything before its audio: a leading ID3v2 tag, possibly
// followed by padding or other bytes, or nothing at all) made again with `text` set, for a track
// cut from the song to carry the song's tag under its own title. Each frame named in `text`
// replaces the tag's frames of that id (all of them); the other frames are kept byte for byte in
// their order, and the new frames follow them. The tag's padding is dropped (a version 2.3
// extended header then says no padding); bytes after the tag in `leading` are kept after the new
// tag, and a version 2.4 footer is kept.
//
// New frames have no terminator and frame flags 0. Version 2.4 writes UTF-8 (encoding byte 3);
// versions 2.3 and 2.2, which have no UTF-8, write UTF-16 little-endian after its byte order
// mark (encoding byte 1). Bytes of `text` that are not UTF-8, and NUL characters (which would
// split a text into several), become U+FFFD. In a version 2.4 tag whose frame sizes are plain
// numbers, as some writers made them, the new frames' sizes are plain numbers too, so that the
// tag reads one way throughout.
//
// Where `leading` does not start with "ID3", the result is a new version 2.4 tag followed by
// `leading`. Where `text` is all empty, `leading` as it is. Empty where the tag cannot be
// rewritten safely, and the song's tag is better kept as it is: the cases findId3v2Length
// leaves alone (a whole tag unsynchronised in versions 2.2 and 2.3, version 2.2 compression, an
// extended header with a CRC, version 2.4 frame sizes that do not tell for certain where the
// frames are), a tag whose header cannot be read or that runs past `leading`, frames that do not
// walk to the end of the tag or to zero padding, and a tag that would grow past the largest size
// a tag header can say.
std::optional<std::vector<std::uint8_t>> withTagText(std::span<const std::uint8_t> leading,
                                                     const TagText& text);

}  // namespace velkaro
