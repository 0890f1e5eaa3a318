/*
 * Tests for finding an ID3v2 tag's length frame, rewriting its value, and replacing a tag's text
 * frames, all on tags built byte by byte for versions 2.2, 2.3 and 2.4. The helpers write frame
 * headers with three-byte, plain four-byte or syncsafe sizes, and wrap frames in a tag header with
 * an optional footer. A rewrite comes back as TagPieces, each either new bytes or a range of the
 * original file; resolve joins them, and the test then reads the result again to check it. Where a
 * rewrite would not be certain, the expected result is no length, no text result, or a single
 * piece copying the whole tag unchanged.
 */
#include "mp3/id3v2.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/mp3/mp3_bytes.h"

namespace velkaro {
namespace {

using namespace mp3_test;

// Version 2.2 frame: a three-letter identifier, a three-byte big-endian size and no flag bytes.
// For example, "TT2" with latin1("Title") has a 6-byte payload, so its size bytes are 00 00 06.
Bytes v22Frame(const std::string& id, const Bytes& payload) {
  return text(id) + bigEndian(static_cast<std::uint32_t>(payload.size()), 3) + payload;
}

// Version 2.3 frame: a plain four-byte size, then a zero status byte and `format`. The cases here
// use format 0x80, 0x40 and 0x20 for a compressed, encrypted or grouped frame.
Bytes v23Frame(const std::string& id, const Bytes& payload, std::uint8_t format = 0) {
  return text(id) + bigEndian(static_cast<std::uint32_t>(payload.size()), 4) + Bytes{0, format} +
         payload;
}

// Version 2.4 frame: a syncsafe size, then `status` and `format` in that order. A 300-byte payload
// is 2*128+44, so its size is written 00 00 02 2C.
Bytes v24Frame(const std::string& id, const Bytes& payload, std::uint8_t format = 0,
               std::uint8_t status = 0) {
  return text(id) + syncSafe(static_cast<std::uint32_t>(payload.size())) + Bytes{status, format} +
         payload;
}

// A version 2.4 frame with its size written as a plain number, as some writers did.
Bytes v24PlainFrame(const std::string& id, const Bytes& payload) {
  // 200 is written 00 00 00 C8. C8 has its high bit set, so read as syncsafe that size is not a
  // valid number, which is how the plain-size cases give themselves away.
  return text(id) + bigEndian(static_cast<std::uint32_t>(payload.size()), 4) + Bytes{0, 0} +
         payload;
}

// A leading encoding byte of 0 marks the text as ISO-8859-1.
Bytes latin1(const std::string& s) { return Bytes{0} + text(s); }

// A comment frame's body of `size` bytes in lower-case letters, none of which starts a frame,
// with `inside` at `at`.
Bytes commentBody(std::size_t size, std::size_t at = 0, const Bytes& inside = {}) {
  // Six bytes of encoding, language and empty description. Each filler letter is chosen by its
  // position, so index 6 is 'g'.
  Bytes out = Bytes{0} + text("eng") + Bytes{0};
  while (out.size() < size) out.push_back(static_cast<std::uint8_t>('a' + out.size() % 26));
  // `inside` must fit between `at` and `size`. It overwrites the filler letters there.
  std::copy(inside.begin(), inside.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  return out;
}

// A comment whose size, 272, written as a plain number reads as 144 syncsafe: read that way,
// the comment's bytes from 144 on are a length frame saying 99999 and then `rest`.
Bytes commentWithLengthInside(const Bytes& rest) {
  // 272 is written 00 00 01 10, which read as syncsafe is 1*128+16 = 144. The 16-byte TLEN frame
  // therefore fills body bytes 144 to 160, leaving at most 112 bytes for `rest`. A TXXX frame with
  // a 102-byte payload is exactly 112, so both walks end at the comment's end.
  return v24PlainFrame("COMM", commentBody(272, 144, v24Frame("TLEN", latin1("99999")) + rest));
}

// A tag around `inner` (an extended header, frames and padding); version 2.4's footer is the
// header again, its identifier "3DI".
Bytes tag(int version, std::uint8_t flags, const Bytes& inner) {
  // Header: "ID3", major version, revision 0, flags, and the syncsafe size of `inner` only, not
  // counting the header or footer.
  const Bytes head = text("ID3") + Bytes{static_cast<std::uint8_t>(version), 0, flags} +
                     syncSafe(static_cast<std::uint32_t>(inner.size()));
  Bytes out = head + inner;
  // Flag 0x10 adds a footer: "3DI" followed by the header's other seven bytes.
  if (flags & 0x10) out = out + text("3DI") + Bytes(head.begin() + 3, head.end());
  return out;
}

// What follows the tag in the file: a few frames of audio.
const Bytes kAudio = frames(3, {9}, [](int i) { return mpeg1Header(i); });

// A piece with bytes is copied as it is. A piece with no bytes stands for `count` bytes of `file`
// starting at `offset`.
Bytes resolve(const std::vector<TagPiece>& pieces, const Bytes& file) {
  Bytes out;
  for (const TagPiece& piece : pieces) {
    if (!piece.bytes.empty()) {
      out = out + piece.bytes;
    } else {
      out.insert(out.end(), file.begin() + piece.offset, file.begin() + piece.offset + piece.count);
    }
  }
  return out;
}

// A named tag whose length frame, always "12345", is expected to be found and rewritten.
struct Rewritable {
  const char* name;
  Bytes tag;
};

// The cases cover where the length frame sits, padding or none, extended headers, a footer, the
// tag-wide unsynchronisation flag in 2.4, and 2.4 tags whose frame sizes are plain numbers.
std::vector<Rewritable> rewritableTags() {
  const Bytes title22 = v22Frame("TT2", latin1("Title"));
  const Bytes artist22 = v22Frame("TP1", latin1("Artist"));
  const Bytes title23 = v23Frame("TIT2", latin1("Title"));
  const Bytes artist23 = v23Frame("TPE1", latin1("Artist"));
  const Bytes title24 = v24Frame("TIT2", Bytes{3} + text("Title"));
  // A nonzero status byte, which has to come through a rewrite untouched.
  const Bytes artist24 = v24Frame("TPE1", Bytes{3} + text("Artist"), 0, 0x40);
  // A picture whose bytes would be taken for a sync word were they read as audio.
  const Bytes picture = v23Frame("APIC", latin1("image/png") + Bytes{0, 3, 0, 0xFF, 0xFB, 0x90});
  return {
      {"2.2, length in the middle",
       tag(2, 0, title22 + v22Frame("TLE", latin1("12345")) + artist22 + Bytes(20, 0))},
      {"2.3, length in the middle",
       tag(3, 0, title23 + v23Frame("TLEN", latin1("12345")) + picture + Bytes(64, 0))},
      {"2.3, length first, no padding", tag(3, 0, v23Frame("TLEN", latin1("12345")) + artist23)},
      {"2.3, length last", tag(3, 0, title23 + v23Frame("TLEN", latin1("12345")))},
      {"2.3, extended header without CRC",
       tag(3, 0x40,
           bigEndian(6, 4) + Bytes{0, 0} + bigEndian(10, 4) + title23 +
               v23Frame("TLEN", latin1("12345")) + Bytes(10, 0))},
      {"2.4, length in the middle",
       tag(4, 0, title24 + v24Frame("TLEN", latin1("12345"), 0, 0x40) + artist24 + Bytes(30, 0))},
      {"2.4 with footer", tag(4, 0x10, title24 + v24Frame("TLEN", latin1("12345")) + artist24)},
      {"2.4, extended header with restrictions",
       tag(4, 0x40,
           syncSafe(7) + Bytes{1, 0x10, 0x00} + title24 + v24Frame("TLEN", latin1("12345")) +
               Bytes(10, 0))},
      // Version 2.4 unsynchronises frame by frame; a length frame not marked so is as it reads.
      {"2.4, tag marked unsynchronised",
       tag(4, 0x80, title24 + v24Frame("TLEN", latin1("12345")) + artist24)},
      // Read as plain numbers, the sizes would run the comment into the padding.
      {"2.4, length after a frame of over 127 bytes",
       tag(4, 0,
           title24 + v24Frame("COMM", commentBody(300)) + v24Frame("TLEN", latin1("12345")) +
               Bytes(1024, 0))},
      {"2.4 with plain sizes",
       tag(4, 0,
           v24PlainFrame("COMM", commentBody(200)) + v24PlainFrame("TLEN", latin1("12345")) +
               v24PlainFrame("TPE1", Bytes(180, 'A')) + Bytes(40, 0))},
      // Read as syncsafe, the walk finds a length frame in the comment and then letters.
      {"2.4 with plain sizes, a comment holding a length frame",
       tag(4, 0,
           commentWithLengthInside({}) + v24PlainFrame("TLEN", latin1("12345")) + Bytes(40, 0))},
  };
}

// Each tag is found, rewritten to 1234567, resolved, and read again. Then every byte outside the
// length frame and the size fields is compared with the original.
TEST(Id3v2Length, IsRewrittenWithEverythingElseAsItWas) {
  for (const Rewritable& c : rewritableTags()) {
    SCOPED_TRACE(c.name);
    // The audio frames come after the tag, so the test can check where the audio starts once the
    // tag has grown.
    const Bytes file = c.tag + kAudio;
    const std::optional<Id3v2Length> found =
        findId3v2Length(static_cast<std::int64_t>(file.size()), readerOf(file));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->milliseconds, "12345");
    EXPECT_EQ(found->tagSize, static_cast<std::int64_t>(c.tag.size()));

    // Two digits longer, so that every size in front of the frame has to change.
    const Bytes tagOut = resolve(rewriteId3v2Length(*found, 1234567), file);
    const Bytes out = tagOut + kAudio;
    const std::optional<Id3v2Length> again =
        findId3v2Length(static_cast<std::int64_t>(out.size()), readerOf(out));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->milliseconds, "1234567");
    EXPECT_EQ(again->tagSize, static_cast<std::int64_t>(tagOut.size()));
    // The audio has to start right after the grown tag, even though the picture's FF FB 90 bytes
    // look like a sync word.
    EXPECT_EQ(findAudioRegion(static_cast<std::int64_t>(out.size()), readerOf(out)).begin,
              static_cast<std::int64_t>(tagOut.size()));
    EXPECT_EQ(again->frameOffset, found->frameOffset);
    // "1234567" has seven digits against five, so the frame grows by 2 bytes. Its offset stays the
    // same because nothing before it changes length.
    EXPECT_EQ(again->frameSize, found->frameSize + 2);
    // The length frame keeps its header's identifier and flags.
    const std::size_t sizeAt = found->version == 2 ? 3 : 4;
    EXPECT_EQ(Bytes(again->frameHeader.begin(), again->frameHeader.begin() + sizeAt),
              Bytes(found->frameHeader.begin(), found->frameHeader.begin() + sizeAt));
    if (found->version > 2) {
      // Byte 8 is the status byte in the 2.3 and 2.4 builders. A 2.2 header is only 6 bytes long.
      EXPECT_EQ(again->frameHeader[8], found->frameHeader[8]);
    }

    const auto slice = [](const Bytes& b, std::int64_t from, std::int64_t to) {
      return Bytes(b.begin() + from, b.begin() + to);
    };
    // Bytes 6 to 9 hold the tag size, which grows, so only the first six bytes are compared here.
    EXPECT_EQ(slice(out, 0, 6), slice(file, 0, 6)) << "identifier, version and flags";
    // Everything between the tag header and the length frame, extended header included, must be
    // left as it was.
    EXPECT_EQ(slice(out, 10, found->frameOffset), slice(file, 10, found->frameOffset));
    const std::int64_t footer = found->footer ? 10 : 0;
    // Padding after the frame keeps its size: the two extra bytes grow the tag rather than taking
    // up padding.
    EXPECT_EQ(slice(out, again->frameOffset + again->frameSize, again->tagSize - footer),
              slice(file, found->frameOffset + found->frameSize, found->tagSize - footer));
    if (found->footer) {
      // The footer must repeat the new header, including its grown size.
      EXPECT_EQ(slice(out, again->tagSize - 10, again->tagSize), text("3DI") + slice(out, 3, 10));
    }
    EXPECT_EQ(slice(out, again->tagSize, static_cast<std::int64_t>(out.size())), kAudio);
  }
}

// Each tag here has something that makes the length uncertain or unsafe to rewrite, so
// findId3v2Length has to return nothing.
TEST(Id3v2Length, LeavesAloneWhatItCannotRewriteSafely) {
  const Bytes title23 = v23Frame("TIT2", latin1("Title"));
  const Bytes tlen23 = v23Frame("TLEN", latin1("12345"));
  const Bytes title24 = v24Frame("TIT2", Bytes{3} + text("Title"));
  const Bytes tlen24 = v24Frame("TLEN", latin1("12345"));
  struct Case {
    const char* name;
    Bytes tag;
  };
  // In the walk cases, read as syncsafe the comment ends after 144 bytes, and read as plain it
  // ends after 272. "Both ways" with a TLEN in each yields 99999 one way and 12345 the other.
  // "Neither way" fails the syncsafe walk, which lands in letters, and fails the plain walk on
  // "junk".
  const Case cases[] = {
      {"no length frame", tag(3, 0, title23 + Bytes(10, 0))},
      {"2.2 unsynchronised", tag(2, 0x80, v22Frame("TLE", latin1("12345")))},
      {"2.2 compressed", tag(2, 0x40, v22Frame("TLE", latin1("12345")))},
      {"2.3 unsynchronised", tag(3, 0x80, title23 + tlen23)},
      {"2.3 extended header with CRC", tag(3, 0x40,
                                           bigEndian(10, 4) + Bytes{0x80, 0} + bigEndian(0, 4) +
                                               bigEndian(0, 4) + title23 + tlen23)},
      {"2.4 extended header with CRC",
       tag(4, 0x40, syncSafe(11) + Bytes{1, 0x20, 5, 0, 0, 0, 0} + title24 + tlen24)},
      {"2.3 length compressed", tag(3, 0, v23Frame("TLEN", latin1("12345"), 0x80))},
      {"2.3 length encrypted", tag(3, 0, v23Frame("TLEN", latin1("12345"), 0x40))},
      {"2.3 length grouped", tag(3, 0, v23Frame("TLEN", latin1("12345"), 0x20))},
      {"2.4 length grouped", tag(4, 0, v24Frame("TLEN", latin1("12345"), 0x40))},
      {"2.4 length compressed", tag(4, 0, v24Frame("TLEN", latin1("12345"), 0x08))},
      {"2.4 length encrypted", tag(4, 0, v24Frame("TLEN", latin1("12345"), 0x04))},
      {"2.4 length unsynchronised", tag(4, 0, v24Frame("TLEN", latin1("12345"), 0x02))},
      {"2.4 length with data length", tag(4, 0, v24Frame("TLEN", latin1("12345"), 0x01))},
      {"a frame running past the tag",
       tag(3, 0, title23 + text("TLEN") + bigEndian(100, 4) + Bytes{0, 0} + latin1("12345"))},
      // Whether the sizes are syncsafe or plain numbers, the length is not certain.
      {"2.4 with plain sizes, a length frame only inside a comment",
       tag(4, 0, commentWithLengthInside({}) + title24 + Bytes(40, 0))},
      {"2.4 that walks whole both ways, a length frame in each",
       tag(4, 0,
           commentWithLengthInside(v24Frame("TXXX", Bytes(102, 'x'))) +
               v24Frame("TLEN", latin1("12345")) + Bytes(40, 0))},
      {"2.4 that walks whole both ways, a length frame only one way",
       tag(4, 0, commentWithLengthInside(v24Frame("TXXX", Bytes(102, 'x'))) + title24)},
      {"2.4 that walks neither way", tag(4, 0,
                                         v24PlainFrame("COMM", commentBody(272)) +
                                             v24Frame("TLEN", latin1("12345")) + text("junk"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.tag + kAudio;
    EXPECT_FALSE(findId3v2Length(static_cast<std::int64_t>(file.size()), readerOf(file)));
  }
}

// A tag of `body` bytes whose first frame is the length, padding after it, and then a few frames
// of audio: read from a description rather than held, as the largest tags are 256 MiB.
struct LargeTag {
  // The tag's size as its header states it, not counting the 10-byte header.
  std::int64_t body;
  // The tag header and first frame. Bytes after these, up to 10 + body, read as zero padding.
  Bytes head;
  // With body at the largest value, 268435455, the file is 268435465 bytes plus the audio.
  std::int64_t fileSize() const { return 10 + body + static_cast<std::int64_t>(kAudio.size()); }
  ReadAt reader() const {
    // The reader captures `this`, so the LargeTag has to outlive every call made through it.
    return [this](std::int64_t offset, std::uint8_t* out, std::size_t length) -> std::size_t {
      std::size_t n = 0;
      // The loop stops at the file's end, so a read past it returns fewer bytes than were asked
      // for.
      for (; n < length && offset + static_cast<std::int64_t>(n) < fileSize(); ++n) {
        const std::int64_t at = offset + static_cast<std::int64_t>(n);
        if (at < static_cast<std::int64_t>(head.size())) {
          out[n] = head[static_cast<std::size_t>(at)];
        } else if (at < 10 + body) {
          out[n] = 0;
        } else {
          out[n] = kAudio[static_cast<std::size_t>(at - 10 - body)];
        }
      }
      return n;
    };
  }
};

TEST(Id3v2Length, StaysAsItIsWhereTheTagCouldNotSayItsGrownSize) {
  // 2^28 - 1 = 268435455, the largest size that four syncsafe bytes can hold.
  constexpr std::int64_t kLargest = (1 << 28) - 1;
  struct Case {
    const char* name;
    int version;
    std::int64_t body;
    std::int64_t milliseconds;
    bool rewritten;
  };
  // The length frame says 12345 before the cut.
  const Case cases[] = {
      {"2.3, three digits more than the largest tag holds", 3, kLargest, 12345678, false},
      {"2.4, one digit more than the largest tag holds", 4, kLargest, 123456, false},
      {"2.4, grown to exactly the largest", 4, kLargest - 3, 12345678, true},
      {"2.3, the largest tag, as many digits", 3, kLargest, 54321, true},
      {"2.4, the largest tag, fewer digits", 4, kLargest, 999, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes frame =
        c.version == 3 ? v23Frame("TLEN", latin1("12345")) : v24Frame("TLEN", latin1("12345"));
    // The header states `body` as a syncsafe size, and the length frame follows it directly.
    const LargeTag large{c.body, text("ID3") + Bytes{static_cast<std::uint8_t>(c.version), 0, 0} +
                                     syncSafe(static_cast<std::uint32_t>(c.body)) + frame};
    const std::optional<Id3v2Length> found = findId3v2Length(large.fileSize(), large.reader());
    ASSERT_TRUE(found);
    ASSERT_EQ(found->tagSize, 10 + c.body);
    const std::vector<TagPiece> pieces = rewriteId3v2Length(*found, c.milliseconds);
    if (!c.rewritten) {
      // When the grown tag would not fit, the result is one piece copying the whole tag from
      // offset 0.
      ASSERT_EQ(pieces.size(), 1u);
      EXPECT_TRUE(pieces[0].bytes.empty());
      EXPECT_EQ(pieces[0].offset, 0);
      EXPECT_EQ(pieces[0].count, found->tagSize);
      continue;
    }
    // The growth in bytes, counted against "12345": 12345678 gives 3, and 999 gives -2. For
    // example, kLargest-3 plus 3 is exactly kLargest.
    const std::int64_t grown = static_cast<std::int64_t>(std::to_string(c.milliseconds).size()) - 5;
    ASSERT_GE(pieces.size(), 3u);
    // The first piece is the new tag header. Bytes 6 onward are its syncsafe size.
    EXPECT_EQ(Bytes(pieces[0].bytes.begin() + 6, pieces[0].bytes.end()),
              syncSafe(static_cast<std::uint32_t>(c.body + grown)));
    // The third piece is the rebuilt length frame, with the same version's header layout.
    EXPECT_EQ(pieces[2].bytes,
              (c.version == 3 ? v23Frame("TLEN", latin1(std::to_string(c.milliseconds)))
                              : v24Frame("TLEN", latin1(std::to_string(c.milliseconds)))));
  }
}

// A text frame's body as new frames carry it: UTF-8 in version 2.4, UTF-16 little-endian after
// its byte order mark in versions 2.2 and 2.3.
Bytes utf8Text(const std::string& s) { return Bytes{3} + text(s); }
// Encoding byte 1, then the byte order mark FF FE, then each UTF-16 unit low byte first. A
// character outside the BMP, such as 𠮷, takes two units.
Bytes utf16Text(const std::u16string& s) {
  Bytes out{1, 0xFF, 0xFE};
  for (const char16_t unit : s) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

TEST(WithTagText, SetsTheTextsAndKeepsTheOtherFrames) {
  // In order: title, artist, album and track, written as TIT2, TPE1, TALB and TRCK.
  const TagText track{"Title", "Artist", "Album", "3/12"};
  const Bytes new24 = v24Frame("TIT2", utf8Text("Title")) + v24Frame("TPE1", utf8Text("Artist")) +
                      v24Frame("TALB", utf8Text("Album")) + v24Frame("TRCK", utf8Text("3/12"));
  const Bytes new23 = v23Frame("TIT2", utf16Text(u"Title")) +
                      v23Frame("TPE1", utf16Text(u"Artist")) +
                      v23Frame("TALB", utf16Text(u"Album")) + v23Frame("TRCK", utf16Text(u"3/12"));
  const Bytes new22 = v22Frame("TT2", utf16Text(u"Title")) + v22Frame("TP1", utf16Text(u"Artist")) +
                      v22Frame("TAL", utf16Text(u"Album")) + v22Frame("TRK", utf16Text(u"3/12"));

  // A second leading tag, kept as it is behind the first.
  const Bytes secondTag = tag(3, 0, v23Frame("TIT2", latin1("Second")));
  // FF FB 90 inside the picture looks like an audio sync word and must be kept as plain data.
  const Bytes picture = v23Frame("APIC", latin1("image/png") + Bytes{0, 3, 0, 0xFF, 0xFB, 0x90});
  const Bytes comment = v23Frame("COMM", commentBody(40));
  const Bytes picture22 = v22Frame("PIC", latin1("PNG") + Bytes{3, 0, 0xFF, 0xFB, 0x90});
  const Bytes userText = v24Frame("TXXX", Bytes{3} + text("key") + Bytes{0} + text("value"));
  // Status 0x40, which the kept frame has to keep as it was.
  const Bytes artist24 = v24Frame("TPE1", Bytes{3} + text("Old"), 0, 0x40);
  const Bytes longComment = v24PlainFrame("COMM", commentBody(200));
  // A body of 1 + 150 = 151 bytes is 00 00 00 97 as a plain number and 00 00 01 17 as syncsafe, so
  // the two kinds of size differ.
  const std::string longTitle(150, 'T');

  const TagText chinese{"晴天", "周杰伦", "𠮷野家", "3/11"};
  // A tag that withTagText refuses to rewrite, used to check that an empty TagText leaves it as it
  // is.
  const Bytes unsynchronised = tag(3, 0x80, v23Frame("TIT2", latin1("Old")));

  const struct {
    const char* what;
    Bytes leading;
    TagText text;
    Bytes expected;
  } cases[] = {
      {"no tag: a new 2.4 tag, then the leading bytes", text("junk"), track,
       tag(4, 0, new24) + text("junk")},
      {"2.3: TIT2 and TPE1 replaced, every TIT2 of them; APIC and COMM kept in order",
       tag(3, 0,
           v23Frame("TIT2", latin1("Old")) + picture + v23Frame("TPE1", latin1("Old")) + comment +
               v23Frame("TIT2", latin1("Another")) + Bytes(64, 0)) +
           secondTag,
       track, tag(3, 0, picture + comment + new23) + secondTag},
      {"2.3 extended header: its padding size cleared",
       tag(3, 0x40,
           bigEndian(6, 4) + Bytes{0, 0} + bigEndian(30, 4) + v23Frame("TIT2", latin1("Old")) +
               Bytes(30, 0)),
       track, tag(3, 0x40, bigEndian(6, 4) + Bytes{0, 0} + bigEndian(0, 4) + new23)},
      {"2.4 with padding", tag(4, 0, v24Frame("TIT2", utf8Text("Old")) + userText + Bytes(100, 0)),
       track, tag(4, 0, userText + new24)},
      {"2.4 with a footer, only the title and album set",
       tag(4, 0x10, v24Frame("TIT2", utf8Text("Old")) + artist24 + userText),
       TagText{"Title", "", "Album", ""},
       tag(4, 0x10,
           artist24 + userText + v24Frame("TIT2", utf8Text("Title")) +
               v24Frame("TALB", utf8Text("Album")))},
      // Read as syncsafe, the comment's size is not one: the sizes are plain numbers, and a
      // new frame of over 127 bytes says its size the same way.
      {"2.4 with plain sizes",
       tag(4, 0, longComment + v24PlainFrame("TIT2", utf8Text("Old")) + Bytes(40, 0)),
       TagText{longTitle, "", "", ""},
       tag(4, 0, longComment + v24PlainFrame("TIT2", utf8Text(longTitle)))},
      {"2.2: ids of three letters",
       tag(2, 0,
           v22Frame("TT2", latin1("Old")) + picture22 + v22Frame("TP1", latin1("Old")) +
               Bytes(20, 0)),
       track, tag(2, 0, picture22 + new22)},
      {"Chinese, no tag",
       {},
       chinese,
       tag(4, 0,
           v24Frame("TIT2", utf8Text("晴天")) + v24Frame("TPE1", utf8Text("周杰伦")) +
               v24Frame("TALB", utf8Text("𠮷野家")) + v24Frame("TRCK", utf8Text("3/11")))},
      {"Chinese, 2.3", tag(3, 0, comment), chinese,
       tag(3, 0,
           comment + v23Frame("TIT2", utf16Text(u"晴天")) + v23Frame("TPE1", utf16Text(u"周杰伦")) +
               v23Frame("TALB", utf16Text(u"𠮷野家")) + v23Frame("TRCK", utf16Text(u"3/11")))},
      {"Chinese, 2.2", tag(2, 0, picture22), chinese,
       tag(2, 0,
           picture22 + v22Frame("TT2", utf16Text(u"晴天")) + v22Frame("TP1", utf16Text(u"周杰伦")) +
               v22Frame("TAL", utf16Text(u"𠮷野家")) + v22Frame("TRK", utf16Text(u"3/11")))},
      // A stray byte, a NUL and a cut-off character each read as U+FFFD.
      {"not UTF-8",
       {},
       TagText{std::string("B\xE9t\0e\xE6\x99", 7), "", "", ""},
       tag(4, 0, v24Frame("TIT2", utf8Text("B\uFFFDt\uFFFDe\uFFFD\uFFFD")))},
      {"not UTF-8, 2.3", tag(3, 0, comment), TagText{std::string("B\xE9t\0e", 5), "", "", ""},
       tag(3, 0, comment + v23Frame("TIT2", utf16Text(u"B\uFFFDt\uFFFDe")))},
      {"nothing to set, a tag that could not be rewritten", unsynchronised, TagText{},
       unsynchronised},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Expected results: new text frames come after the kept frames in order, old ones of those
    // kinds are dropped along with padding, empty fields are not written, and bytes after the tag
    // stay as they were.
    const std::optional<Bytes> out = withTagText(c.leading, c.text);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.expected);
  }
}

TEST(WithTagText, LeavesAloneWhatItCannotRewriteSafely) {
  const Bytes title23 = v23Frame("TIT2", latin1("Old"));
  const Bytes title24 = v24Frame("TIT2", utf8Text("Old"));
  // Cut short by one byte below, so that the header states more than the leading bytes hold.
  const Bytes whole = tag(3, 0, title23);
  const struct {
    const char* what;
    Bytes leading;
  } cases[] = {
      {"2.2 unsynchronised", tag(2, 0x80, v22Frame("TT2", latin1("Old")))},
      {"2.2 compressed", tag(2, 0x40, v22Frame("TT2", latin1("Old")))},
      {"2.3 unsynchronised", tag(3, 0x80, title23)},
      {"2.3 extended header with CRC",
       tag(3, 0x40,
           bigEndian(10, 4) + Bytes{0x80, 0} + bigEndian(0, 4) + bigEndian(0, 4) + title23)},
      {"2.4 extended header with CRC",
       tag(4, 0x40, syncSafe(11) + Bytes{1, 0x20, 5, 0, 0, 0, 0} + title24)},
      {"2.4 that walks whole both ways to different frames",
       tag(4, 0, commentWithLengthInside(v24Frame("TXXX", Bytes(102, 'x'))) + title24)},
      {"a frame running past the tag",
       tag(3, 0, title23 + text("TPE1") + bigEndian(100, 4) + Bytes{0, 0} + latin1("Old"))},
      {"bytes after the frames that are not padding", tag(3, 0, title23 + text("junk"))},
      {"a tag longer than the leading bytes", Bytes(whole.begin(), whole.end() - 1)},
      {"a header no tag has", text("ID3") + Bytes{5, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case is given all four texts, so each returns nothing only because the tag itself
    // cannot be rewritten.
    EXPECT_FALSE(withTagText(c.leading, TagText{"Title", "Artist", "Album", "3/12"}));
  }
}

}  // namespace
}  // namespace velkaro
