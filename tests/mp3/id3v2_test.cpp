#include "mp3/id3v2.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/mp3/mp3_bytes.h"

namespace velkaro {
namespace {

using namespace mp3_test;

Bytes v22Frame(const std::string& id, const Bytes& payload) {
  return text(id) + bigEndian(static_cast<std::uint32_t>(payload.size()), 3) + payload;
}

Bytes v23Frame(const std::string& id, const Bytes& payload, std::uint8_t format = 0) {
  return text(id) + bigEndian(static_cast<std::uint32_t>(payload.size()), 4) + Bytes{0, format} +
         payload;
}

Bytes v24Frame(const std::string& id, const Bytes& payload, std::uint8_t format = 0,
               std::uint8_t status = 0) {
  return text(id) + syncSafe(static_cast<std::uint32_t>(payload.size())) + Bytes{status, format} +
         payload;
}

Bytes latin1(const std::string& s) { return Bytes{0} + text(s); }

// A tag around `inner` (an extended header, frames and padding); version 2.4's footer is the
// header again, its identifier "3DI".
Bytes tag(int version, std::uint8_t flags, const Bytes& inner) {
  const Bytes head = text("ID3") + Bytes{static_cast<std::uint8_t>(version), 0, flags} +
                     syncSafe(static_cast<std::uint32_t>(inner.size()));
  Bytes out = head + inner;
  if (flags & 0x10) out = out + text("3DI") + Bytes(head.begin() + 3, head.end());
  return out;
}

// What follows the tag in the file: a few frames of audio.
const Bytes kAudio = frames(3, {9}, [](int i) { return mpeg1Header(i); });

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

struct Rewritable {
  const char* name;
  Bytes tag;
};

std::vector<Rewritable> rewritableTags() {
  const Bytes title22 = v22Frame("TT2", latin1("Title"));
  const Bytes artist22 = v22Frame("TP1", latin1("Artist"));
  const Bytes title23 = v23Frame("TIT2", latin1("Title"));
  const Bytes artist23 = v23Frame("TPE1", latin1("Artist"));
  const Bytes title24 = v24Frame("TIT2", Bytes{3} + text("Title"));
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
  };
}

TEST(Id3v2Length, IsRewrittenWithEverythingElseAsItWas) {
  for (const Rewritable& c : rewritableTags()) {
    SCOPED_TRACE(c.name);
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
    EXPECT_EQ(findAudioRegion(static_cast<std::int64_t>(out.size()), readerOf(out)).begin,
              static_cast<std::int64_t>(tagOut.size()));
    EXPECT_EQ(again->frameOffset, found->frameOffset);
    EXPECT_EQ(again->frameSize, found->frameSize + 2);
    // The length frame keeps its header's identifier and flags.
    const std::size_t sizeAt = found->version == 2 ? 3 : 4;
    EXPECT_EQ(Bytes(again->frameHeader.begin(), again->frameHeader.begin() + sizeAt),
              Bytes(found->frameHeader.begin(), found->frameHeader.begin() + sizeAt));
    if (found->version > 2) {
      EXPECT_EQ(again->frameHeader[8], found->frameHeader[8]);
    }

    const auto slice = [](const Bytes& b, std::int64_t from, std::int64_t to) {
      return Bytes(b.begin() + from, b.begin() + to);
    };
    EXPECT_EQ(slice(out, 0, 6), slice(file, 0, 6)) << "identifier, version and flags";
    EXPECT_EQ(slice(out, 10, found->frameOffset), slice(file, 10, found->frameOffset));
    const std::int64_t footer = found->footer ? 10 : 0;
    EXPECT_EQ(slice(out, again->frameOffset + again->frameSize, again->tagSize - footer),
              slice(file, found->frameOffset + found->frameSize, found->tagSize - footer));
    if (found->footer) {
      EXPECT_EQ(slice(out, again->tagSize - 10, again->tagSize),
                text("3DI") + slice(out, 3, 10));
    }
    EXPECT_EQ(slice(out, again->tagSize, static_cast<std::int64_t>(out.size())), kAudio);
  }
}

TEST(Id3v2Length, LeavesAloneWhatItCannotRewriteSafely) {
  const Bytes title23 = v23Frame("TIT2", latin1("Title"));
  const Bytes tlen23 = v23Frame("TLEN", latin1("12345"));
  const Bytes title24 = v24Frame("TIT2", Bytes{3} + text("Title"));
  const Bytes tlen24 = v24Frame("TLEN", latin1("12345"));
  struct Case {
    const char* name;
    Bytes tag;
  };
  const Case cases[] = {
      {"no length frame", tag(3, 0, title23 + Bytes(10, 0))},
      {"2.2 unsynchronised", tag(2, 0x80, v22Frame("TLE", latin1("12345")))},
      {"2.2 compressed", tag(2, 0x40, v22Frame("TLE", latin1("12345")))},
      {"2.3 unsynchronised", tag(3, 0x80, title23 + tlen23)},
      {"2.3 extended header with CRC",
       tag(3, 0x40, bigEndian(10, 4) + Bytes{0x80, 0} + bigEndian(0, 4) + bigEndian(0, 4) +
                        title23 + tlen23)},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.tag + kAudio;
    EXPECT_FALSE(findId3v2Length(static_cast<std::int64_t>(file.size()), readerOf(file)));
  }
}

}  // namespace
}  // namespace velkaro
