#include "mp3/id3v2.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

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

// A frame of a tag: where its frame header is, and its size with that header.
struct FrameSpan {
  std::int64_t at = 0;
  std::int64_t size = 0;
  bool operator==(const FrameSpan&) const = default;
};

struct FrameWalk {
  bool whole = false;          // every frame read as one, and after them the end or padding
  bool parted = false;         // a frame before the length frame reads differently the other way
  std::int64_t lengthAt = -1;  // the length frame, from its frame header on
  std::int64_t lengthSize = 0;
  std::uint8_t lengthHeader[10] = {};
  std::vector<FrameSpan> frames;  // every frame walked, in order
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
    walk.frames.push_back({at, 10 + size});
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

namespace {

// The code points of `text`, read as UTF-8. A byte that starts no valid sequence (a stray
// continuation byte, a cut-off or overlong sequence, a surrogate, a value past U+10FFFF) becomes
// U+FFFD, as does NUL, which in a text frame would end the text or split it in two.
std::u32string codePoints(std::string_view text) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::u32string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    char32_t point = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead < 0x80) {
      length = 1;
      point = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0Fu;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07u;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    bool valid = length > 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(text[at + i]);
      valid = next >= (i == 1 ? low : 0x80) && next <= (i == 1 ? high : 0xBF);
      point = (point << 6) | (next & 0x3Fu);
    }
    if (!valid) {
      out.push_back(kReplacement);
      ++at;
      continue;
    }
    out.push_back(point == 0 ? kReplacement : point);
    at += length;
  }
  return out;
}

void appendUtf8(std::vector<std::uint8_t>& out, char32_t point) {
  const auto byte = [&](std::uint32_t value) { out.push_back(static_cast<std::uint8_t>(value)); };
  if (point < 0x80) {
    byte(point);
  } else if (point < 0x800) {
    byte(0xC0 | (point >> 6));
    byte(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    byte(0xE0 | (point >> 12));
    byte(0x80 | ((point >> 6) & 0x3F));
    byte(0x80 | (point & 0x3F));
  } else {
    byte(0xF0 | (point >> 18));
    byte(0x80 | ((point >> 12) & 0x3F));
    byte(0x80 | ((point >> 6) & 0x3F));
    byte(0x80 | (point & 0x3F));
  }
}

void appendUtf16LittleEndian(std::vector<std::uint8_t>& out, char32_t point) {
  const auto unit = [&](std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
  };
  if (point < 0x10000) {
    unit(point);
  } else {
    unit(0xD800 | ((point - 0x10000) >> 10));
    unit(0xDC00 | ((point - 0x10000) & 0x3FF));
  }
}

// The frames TagText sets, with their identifiers in versions 2.3 and 2.4 and in version 2.2.
struct TextFrameId {
  std::string TagText::*value;
  const char* id;
  const char* shortId;
};
constexpr TextFrameId kTextFrames[] = {
    {&TagText::title, "TIT2", "TT2"},
    {&TagText::performer, "TPE1", "TP1"},
    {&TagText::album, "TALB", "TAL"},
    {&TagText::track, "TRCK", "TRK"},
};

// One text frame for a tag of `version`, or empty where its size would not fit its header.
std::optional<std::vector<std::uint8_t>> textFrame(int version, const TextFrameId& frame,
                                                   const std::string& value, bool plainSizes) {
  std::vector<std::uint8_t> body;
  if (version == 4) {
    body.push_back(3);  // UTF-8
    for (const char32_t point : codePoints(value)) appendUtf8(body, point);
  } else {
    body = {1, 0xFF, 0xFE};  // UTF-16, little-endian by its byte order mark
    for (const char32_t point : codePoints(value)) appendUtf16LittleEndian(body, point);
  }
  const auto size = static_cast<std::int64_t>(body.size());
  std::vector<std::uint8_t> out;
  if (version == 2) {
    if (size > 0xFFFFFF) return std::nullopt;
    out.assign(frame.shortId, frame.shortId + 3);
    out.resize(6);
    writeBigEndian24(std::span(out).subspan(3), static_cast<std::uint32_t>(size));
  } else {
    if (size > kLargestBody) return std::nullopt;
    out.assign(frame.id, frame.id + 4);
    out.resize(10);  // the frame's flags, both 0
    if (version == 3 || plainSizes) {
      writeBigEndian32(std::span(out).subspan(4), static_cast<std::uint32_t>(size));
    } else {
      writeSyncSafe(std::span(out).subspan(4), static_cast<std::uint32_t>(size));
    }
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> withTagText(std::span<const std::uint8_t> leading,
                                                     const TagText& text) {
  const bool anything = std::any_of(std::begin(kTextFrames), std::end(kTextFrames),
                                    [&](const TextFrameId& f) { return !(text.*f.value).empty(); });
  if (!anything) return std::vector<std::uint8_t>(leading.begin(), leading.end());

  // The new frames, and the tag around them with `inner` (an extended header and the frames
  // kept) before them.
  const auto build =
      [&](int version, std::span<const std::uint8_t> header, const std::vector<std::uint8_t>& inner,
          bool footer, bool plainSizes,
          std::span<const std::uint8_t> after) -> std::optional<std::vector<std::uint8_t>> {
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), inner.begin(), inner.end());
    for (const TextFrameId& f : kTextFrames) {
      if ((text.*f.value).empty()) continue;
      const std::optional<std::vector<std::uint8_t>> frame =
          textFrame(version, f, text.*f.value, plainSizes);
      if (!frame) return std::nullopt;
      out.insert(out.end(), frame->begin(), frame->end());
    }
    const auto body = static_cast<std::int64_t>(out.size()) - kHeaderSize;
    if (body > kLargestBody) return std::nullopt;
    writeSyncSafe(std::span(out).subspan(6), static_cast<std::uint32_t>(body));
    if (footer) {
      std::vector<std::uint8_t> again(out.begin(), out.begin() + kHeaderSize);
      std::memcpy(again.data(), "3DI", 3);
      out.insert(out.end(), again.begin(), again.end());
    }
    out.insert(out.end(), after.begin(), after.end());
    return out;
  };

  if (leading.size() < 3 || std::memcmp(leading.data(), "ID3", 3) != 0) {
    const std::uint8_t header[kHeaderSize] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    return build(4, header, {}, false, false, leading);
  }

  // A tag that cannot be read as one is not written over, nor put behind a new tag.
  if (leading.size() < kHeaderSize) return std::nullopt;
  const std::span<const std::uint8_t> header = leading.first(kHeaderSize);
  const int version = header[3];
  const std::uint8_t flags = header[5];
  const std::optional<std::int64_t> body = readSyncSafe(header.subspan(6));
  if (!body || version < 2 || version > 4 || header[4] == 0xFF) return std::nullopt;
  const bool footer = version == 4 && (flags & 0x10) != 0;
  const std::int64_t framesEnd = kHeaderSize + *body;
  const std::int64_t tagSize = framesEnd + (footer ? kHeaderSize : 0);
  if (tagSize > static_cast<std::int64_t>(leading.size())) return std::nullopt;
  // As findId3v2Length: frame sizes that count other bytes than the file's, and compression
  // without a defined scheme.
  if (version < 4 && (flags & 0x80) != 0) return std::nullopt;
  if (version == 2 && (flags & 0x40) != 0) return std::nullopt;
  // A version 2.4 tag marked unsynchronised keeps the mark for the frames it keeps; the new
  // frames' data reads the same either way, as UTF-8 holds no 0xFF byte.

  const auto bytesAt = [&](std::int64_t at, std::int64_t count) {
    return leading.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
  };
  std::vector<std::uint8_t> inner;
  std::int64_t at = kHeaderSize;
  if (version > 2 && (flags & 0x40) != 0) {
    if (at + 6 > framesEnd) return std::nullopt;
    const std::span<const std::uint8_t> extended = bytesAt(at, 6);
    std::int64_t size = 0;
    if (version == 3) {
      if ((extended[4] & 0x80) != 0) return std::nullopt;  // a CRC of the frames
      size = 4 + std::int64_t{readBigEndian32(extended)};
    } else {
      const std::optional<std::int64_t> safe = readSyncSafe(extended);
      if (!safe || (extended[5] & 0x20) != 0) return std::nullopt;
      size = *safe;
    }
    if (size < 6 || at + size > framesEnd) return std::nullopt;
    const std::span<const std::uint8_t> whole = bytesAt(at, size);
    inner.assign(whole.begin(), whole.end());
    // Version 2.3 says here how much padding follows the frames, and the new tag has none.
    if (version == 3 && size >= 10) std::fill(inner.begin() + 6, inner.begin() + 10, 0);
    at += size;
  }

  std::vector<FrameSpan> frames;
  bool plainSizes = false;
  const int idLength = version == 2 ? 3 : 4;
  if (version == 4) {
    // Kept byte for byte, the frames must be where one reading of their sizes puts them, and
    // the two readings must not both walk the tag to different frames.
    const ReadAt readAt = [&](std::int64_t offset, std::uint8_t* out, std::size_t length) {
      const auto end = static_cast<std::int64_t>(leading.size());
      if (offset < 0 || offset >= end) return std::size_t{0};
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(length), end - offset));
      std::memcpy(out, leading.data() + offset, n);
      return n;
    };
    const FrameWalk safe = walkFrames(readAt, at, framesEnd, SizeReading::kSyncSafe, true);
    const FrameWalk plain = walkFrames(readAt, at, framesEnd, SizeReading::kPlain, true);
    if (safe.whole && (!plain.whole || plain.frames == safe.frames)) {
      frames = safe.frames;
    } else if (plain.whole && !safe.whole) {
      frames = plain.frames;
      plainSizes = true;
    } else {
      return std::nullopt;
    }
  } else {
    const int headerLength = version == 2 ? 6 : 10;
    while (at < framesEnd) {
      if (leading[static_cast<std::size_t>(at)] == 0) {
        const std::span<const std::uint8_t> padding = bytesAt(at, framesEnd - at);
        if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t b) { return b != 0; })) {
          return std::nullopt;
        }
        break;
      }
      if (at + headerLength > framesEnd) return std::nullopt;
      const std::span<const std::uint8_t> frameHeader = bytesAt(at, headerLength);
      if (!frameId(frameHeader.data(), idLength)) return std::nullopt;
      const std::int64_t size = version == 2 ? readBigEndian24(frameHeader.subspan(3))
                                             : readBigEndian32(frameHeader.subspan(4));
      if (at + headerLength + size > framesEnd) return std::nullopt;
      frames.push_back({at, headerLength + size});
      at += headerLength + size;
    }
  }

  for (const FrameSpan& frame : frames) {
    const bool replaced =
        std::any_of(std::begin(kTextFrames), std::end(kTextFrames), [&](const TextFrameId& f) {
          const char* id = version == 2 ? f.shortId : f.id;
          return !(text.*f.value).empty() && std::memcmp(leading.data() + frame.at, id,
                                                         static_cast<std::size_t>(idLength)) == 0;
        });
    if (replaced) continue;
    const std::span<const std::uint8_t> bytes = bytesAt(frame.at, frame.size);
    inner.insert(inner.end(), bytes.begin(), bytes.end());
  }
  return build(version, header, inner, footer, plainSizes, leading.subspan(tagSize));
}

}  // namespace velkaro
