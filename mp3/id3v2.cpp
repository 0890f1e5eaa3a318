#include "mp3/id3v2.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "mp3/bytes.h"

namespace velkaro {
namespace {

constexpr std::int64_t kHeaderSize = 10;
constexpr std::int64_t kLargestBody = (std::int64_t{1} << 28) - 1;

// Frame identifiers are upper-case letters and digits; anything else ends the frames (padding,
// or a tag a writer got wrong).
bool frameId(const std::uint8_t* p, int length) {
  for (int i = 0; i < length; ++i) {
    const bool upper = p[i] >= 'A' && p[i] <= 'Z';
    const bool digit = p[i] >= '0' && p[i] <= '9';
    if (!upper && !digit) return false;
  }
  return true;
}

// One reading of a tag's frame sizes. Version 2.4 says they are syncsafe, but some writers put
// version 2.3's plain 32-bit sizes in version 2.4 tags; the two readings part at the first frame
// of 128 bytes or more.
enum class SizeReading { kSyncSafe, kPlain };

struct FrameWalk {
  bool whole = false;          // every frame read as one, and after them the end or padding
  bool parted = false;         // a frame before the length frame reads differently the other way
  std::int64_t lengthAt = -1;  // the length frame, from its frame header on
  std::int64_t lengthSize = 0;
  std::uint8_t lengthHeader[10] = {};
};

// Whether the tag's bytes from `at` to `end` are all zeros.
bool zerosTo(const ReadAt& readAt, std::int64_t at, std::int64_t end) {
  std::uint8_t chunk[4096];
  while (at < end) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(end - at, sizeof chunk));
    if (!readExactly(readAt, at, std::span(chunk).first(count))) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (chunk[i] != 0) return false;
    }
    at += static_cast<std::int64_t>(count);
  }
  return true;
}

// Walks a version 2.4 tag's frames from `at` with one reading of their sizes. With `toEnd`
// false it stops at the length frame, as far as the walk needs to go when no frame before it
// reads differently the other way.
//
// A walk is whole when it ends at the end of the frames, or where zero bytes run to it (padding)
// and the frame before ends in at most two of them: a text's terminator, one or two bytes. A
// reading that overshoots a frame into the padding takes a run of its zeros into that frame and
// is not whole.
FrameWalk walkFrames(const ReadAt& readAt, std::int64_t at, std::int64_t framesEnd,
                     SizeReading reading, bool toEnd) {
  FrameWalk walk;
  std::int64_t lastBody = -1;  // where the body of the frame before begins
  while (at < framesEnd) {
    std::uint8_t header[10] = {};
    const std::int64_t left = framesEnd - at;
    const auto headerBytes = static_cast<std::size_t>(std::min<std::int64_t>(left, 10));
    if (!readExactly(readAt, at, std::span(header).first(headerBytes))) return walk;
    if (header[0] == 0) {
      if (!zerosTo(readAt, at, framesEnd)) return walk;
      if (lastBody >= 0 && at - lastBody >= 3) {
        std::uint8_t tail[3];
        if (!readExactly(readAt, at - 3, tail)) return walk;
        if ((tail[0] | tail[1] | tail[2]) == 0) return walk;
      }
      break;
    }
    if (left < 10 || !frameId(header, 4)) return walk;
    const std::optional<std::int64_t> safe = readSyncSafe(std::span(header).subspan(4));
    const std::int64_t plain = readBigEndian32(std::span(header).subspan(4));
    if (reading == SizeReading::kSyncSafe && !safe) return walk;
    const std::int64_t size = reading == SizeReading::kSyncSafe ? *safe : plain;
    if (size <= 0 || size > left - 10) return walk;
    if (walk.lengthAt < 0 && std::memcmp(header, "TLEN", 4) == 0) {
      walk.lengthAt = at;
      walk.lengthSize = 10 + size;
      std::memcpy(walk.lengthHeader, header, sizeof header);
      if (!toEnd) {
        walk.whole = true;
        return walk;
      }
    }
    if (walk.lengthAt < 0 && (!safe || *safe != plain)) walk.parted = true;
    lastBody = at + 10;
    at += 10 + size;
  }
  walk.whole = true;
  return walk;
}

}  // namespace

std::optional<Id3v2Length> findId3v2Length(std::int64_t fileSize, const ReadAt& readAt) {
  Id3v2Length tag;
  if (!readExactly(readAt, 0, tag.header) || std::memcmp(tag.header, "ID3", 3) != 0) {
    return std::nullopt;
  }
  tag.version = tag.header[3];
  const std::uint8_t flags = tag.header[5];
  const std::optional<std::int64_t> body = readSyncSafe(std::span(tag.header).subspan(6));
  if (!body || tag.version < 2 || tag.version > 4 || tag.header[4] == 0xFF) return std::nullopt;
  tag.footer = tag.version == 4 && (flags & 0x10) != 0;
  tag.tagSize = kHeaderSize + *body + (tag.footer ? kHeaderSize : 0);
  if (tag.tagSize > fileSize) return std::nullopt;
  // Versions 2.2 and 2.3 unsynchronise the whole tag: its frame sizes count the bytes before
  // that was done. Version 2.2's compression flag has no defined scheme at all.
  if (tag.version < 4 && (flags & 0x80) != 0) return std::nullopt;
  if (tag.version == 2 && (flags & 0x40) != 0) return std::nullopt;

  std::int64_t at = kHeaderSize;
  const std::int64_t framesEnd = kHeaderSize + *body;
  if (tag.version > 2 && (flags & 0x40) != 0) {
    std::uint8_t extended[6];
    if (!readExactly(readAt, at, extended)) return std::nullopt;
    if (tag.version == 3) {
      // A CRC over the frames would no longer hold.
      if ((extended[4] & 0x80) != 0) return std::nullopt;
      at += 4 + std::int64_t{readBigEndian32(extended)};
    } else {
      const std::optional<std::int64_t> size = readSyncSafe(extended);
      if (!size || (extended[5] & 0x20) != 0) return std::nullopt;
      at += *size;
    }
  }

  const auto found = [&](std::int64_t frameAt, std::int64_t frameSize,
                         const std::uint8_t* header) -> std::optional<Id3v2Length> {
    const int headerLength = tag.version == 2 ? 6 : 10;
    if (tag.version > 2) {
      const std::uint8_t format = tag.version == 3 ? header[9] & 0xE0 : header[9] & 0x4F;
      if (format != 0) return std::nullopt;
    }
    std::vector<std::uint8_t> text(static_cast<std::size_t>(frameSize - headerLength));
    if (!readExactly(readAt, frameAt + headerLength, text)) {
      return std::nullopt;
    }
    tag.frameOffset = frameAt;
    tag.frameSize = frameSize;
    tag.frameHeader.assign(header, header + headerLength);
    // An encoding byte, then the number; only ISO-8859-1 and UTF-8 spell digits as bytes.
    for (std::size_t i = 1; i < text.size() && text[i] != 0; ++i) {
      tag.milliseconds.push_back(static_cast<char>(text[i]));
    }
    return tag;
  };

  if (tag.version == 4) {
    // Up to the length frame the two readings of the frame sizes most often agree, and then
    // the frame is where both put it. Where they part, the frame is taken from a reading only
    // when that reading walks the whole tag and the other does not: a text frame can hold bytes
    // that read as a length frame the wrong way, and the length is better left as it was than
    // written over a comment.
    const FrameWalk first = walkFrames(readAt, at, framesEnd, SizeReading::kSyncSafe, false);
    if (first.whole && first.lengthAt >= 0 && !first.parted) {
      return found(first.lengthAt, first.lengthSize, first.lengthHeader);
    }
    const FrameWalk safe = walkFrames(readAt, at, framesEnd, SizeReading::kSyncSafe, true);
    const FrameWalk plain = walkFrames(readAt, at, framesEnd, SizeReading::kPlain, true);
    if (safe.whole == plain.whole) return std::nullopt;
    const FrameWalk& walk = safe.whole ? safe : plain;
    if (walk.lengthAt < 0) return std::nullopt;
    return found(walk.lengthAt, walk.lengthSize, walk.lengthHeader);
  }

  const int idLength = tag.version == 2 ? 3 : 4;
  const int headerLength = tag.version == 2 ? 6 : 10;
  const char* lengthId = tag.version == 2 ? "TLE" : "TLEN";
  while (at + headerLength <= framesEnd) {
    std::uint8_t header[10];
    if (!readExactly(readAt, at, std::span(header).first(static_cast<std::size_t>(headerLength))) ||
        !frameId(header, idLength)) {
      return std::nullopt;
    }
    const std::int64_t size = tag.version == 2 ? readBigEndian24(std::span(header).subspan(3))
                                               : readBigEndian32(std::span(header).subspan(4));
    if (size <= 0 || at + headerLength + size > framesEnd) return std::nullopt;
    if (std::memcmp(header, lengthId, static_cast<std::size_t>(idLength)) == 0) {
      return found(at, headerLength + size, header);
    }
    at += headerLength + size;
  }
  return std::nullopt;
}

std::vector<TagPiece> rewriteId3v2Length(const Id3v2Length& tag, std::int64_t milliseconds) {
  const std::string digits = std::to_string(milliseconds < 0 ? 0 : milliseconds);
  const auto bodySize = static_cast<std::int64_t>(1 + digits.size());
  const auto headerLength = static_cast<std::int64_t>(tag.frameHeader.size());

  std::vector<std::uint8_t> frame = tag.frameHeader;
  if (tag.version == 2) {
    writeBigEndian24(std::span(frame).subspan(3), static_cast<std::uint32_t>(bodySize));
  } else if (tag.version == 3) {
    writeBigEndian32(std::span(frame).subspan(4), static_cast<std::uint32_t>(bodySize));
  } else {
    writeSyncSafe(std::span(frame).subspan(4), static_cast<std::uint32_t>(bodySize));
  }
  frame.push_back(0);  // ISO-8859-1
  frame.insert(frame.end(), digits.begin(), digits.end());

  const std::int64_t growth = headerLength + bodySize - tag.frameSize;
  const std::int64_t body = tag.tagSize - kHeaderSize - (tag.footer ? kHeaderSize : 0) + growth;
  // The tag's size is 28 bits, syncsafe: a tag that would grow past that stays as it is.
  if (body > kLargestBody) return {{0, tag.tagSize, {}}};
  std::vector<std::uint8_t> header(tag.header, tag.header + kHeaderSize);
  writeSyncSafe(std::span(header).subspan(6), static_cast<std::uint32_t>(body));

  std::vector<TagPiece> pieces;
  pieces.push_back({0, 0, header});
  pieces.push_back({kHeaderSize, tag.frameOffset - kHeaderSize, {}});
  pieces.push_back({0, 0, frame});
  const std::int64_t after = tag.frameOffset + tag.frameSize;
  const std::int64_t framesEnd = tag.tagSize - (tag.footer ? kHeaderSize : 0);
  pieces.push_back({after, framesEnd - after, {}});
  if (tag.footer) {
    std::vector<std::uint8_t> footer = header;
    std::memcpy(footer.data(), "3DI", 3);
    pieces.push_back({0, 0, footer});
  }
  return pieces;
}

}  // namespace velkaro
