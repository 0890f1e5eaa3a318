/*
 * Checks that findAudioRegion cuts ID3v2, ID3v1, APE, Lyrics3 and appended ID3v2.4 tags from both
 * ends of a file, and keeps bytes whose tag markers fail their checks. It also checks how
 * parseMpegFrameHeader, looksLikeMpegAudio and findFirstMpegFrame judge frame data. Each file is
 * built in memory from the builders below, joined with operator+, and read through readerOf.
 * Region tests compare exact begin and end offsets with the known head and tail sizes, then
 * confirm that the bytes between them still read as MPEG audio.
 */
#include "mp3/audio_region.h"
#include "mp3/stream_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The lambda captures the vector by reference, so the vector must outlive the reader. Offsets
// outside [0, size) read nothing. Otherwise it copies at most what is left: a 10-byte read at
// offset size - 4 returns 4.
ReadAt readerOf(const Bytes& file) {
  return [&file](std::int64_t offset, std::uint8_t* out, std::size_t length) -> std::size_t {
    if (offset < 0 || offset >= static_cast<std::int64_t>(file.size())) return 0;
    const std::size_t n = std::min(length, file.size() - static_cast<std::size_t>(offset));
    std::memcpy(out, file.data() + offset, n);
    return n;
  };
}

// Takes the left side by value and appends to that copy, so chains like a + b + c never change
// their operands.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// MPEG-1 Layer III frames at 128 kbit/s and 44.1 kHz, 417 bytes each, with a body of filler.
Bytes frames(int count, std::uint8_t filler = 0x55) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    // 144 * 128000 / 44100 rounds down to 417, which the 4 header bytes plus 413 filler bytes fill
    // exactly with no padding byte.
    const Bytes frame = Bytes{0xFF, 0xFB, 0x90, 0x44} + Bytes(413, filler);
    out = out + frame;
  }
  return out;
}

// A 10-byte header (identifier, version, zero revision, flags) and a body of zeros. The size is
// split into four 7-bit sync-safe bytes, so body 500 becomes 0, 0, 3, 116 and the whole tag is 510
// bytes.
Bytes id3v2(int version, std::uint32_t body, std::uint8_t flags = 0) {
  Bytes tag = {'I', 'D', '3', static_cast<std::uint8_t>(version), 0, flags};
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<std::uint8_t>((body >> shift) & 0x7F));
  return tag + Bytes(body, 0);
}

// 128 bytes in all, which the region finder must cut whole from the end.
Bytes id3v1() { return text("TAG") + Bytes(125, ' '); }

// 227 bytes; the tests always place it right before a standard ID3v1 tag.
Bytes id3v1Extended() { return text("TAG+") + Bytes(223, ' '); }

// Lowest byte first, the order the APE blocks below store their numbers in.
Bytes littleEndian(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// An APE tag with one item; `withHeader` adds the optional header block in front.
Bytes ape(std::uint32_t version, bool withHeader) {
  // One item: value length 5, item flags 0, the key, a NUL, then the value, 19 bytes in all.
  const Bytes items = littleEndian(5) + littleEndian(0) + text("Title") + Bytes{0} + text("Hello");
  // Counts the items plus one 32-byte block, 51 here; the optional header is not included.
  const auto size = static_cast<std::uint32_t>(items.size() + 32);
  // Bit 31 says the tag has a header and is set in both blocks when it does.
  const std::uint32_t hasHeader = withHeader ? 1u << 31 : 0;
  // Each block is 32 bytes: preamble, version, size, item count 1, flags and 8 zero bytes.
  auto block = [&](std::uint32_t flags) {
    return text("APETAGEX") + littleEndian(version) + littleEndian(size) + littleEndian(1) +
           littleEndian(flags) + Bytes(8, 0);
  };
  // Only the leading copy also sets bit 29, marking it as the header; the trailing block is the
  // footer read from the file's end.
  return (withHeader ? block(hasHeader | 1u << 29) : Bytes{}) + items + block(hasHeader);
}

Bytes lyrics3v1() { return text("LYRICSBEGIN") + text("la la la\r\n") + text("LYRICSEND"); }

// Zero-pads to width, e.g. digits(49, 6) is "000049"; the value must not have more digits than
// width.
std::string digits(std::size_t value, int width) {
  std::string out = std::to_string(value);
  return std::string(static_cast<std::size_t>(width) - out.size(), '0') + out;
}

// A Lyrics3 v2 tag with an indication field and `lyricsSize` bytes of lyrics.
Bytes lyrics3v2(std::size_t lyricsSize = 20) {
  // Each field is a 3-letter id, a 5-digit length and its data: IND holding "10", then LYR holding
  // the lyrics.
  const Bytes tag = text("LYRICSBEGIN") + text("IND00002") + text("10") + text("LYR") +
                    text(digits(lyricsSize, 5)) + Bytes(lyricsSize, 'x');
  // The 6-digit size covers everything from LYRICSBEGIN through the last field: with 20 bytes of
  // lyrics, 11 + 8 + 2 + 3 + 5 + 20 = 49.
  return tag + text(digits(tag.size(), 6)) + text("LYRICS200");
}

// Flag 0x10 marks a footer, a 10-byte copy of the header with the identifier reversed to "3DI", so
// the tag can be found from the file's end.
Bytes appendedId3v24(std::uint32_t body) {
  Bytes tag = id3v2(4, body, 0x10);
  Bytes footer(tag.begin(), tag.begin() + 10);
  footer[0] = '3';
  footer[1] = 'D';
  footer[2] = 'I';
  return tag + footer;
}

// Every layout wraps the same four frames (1668 bytes), so the region must start at the head's
// length and span exactly the audio.
TEST(FindAudioRegion, LeavesOutEveryKindOfTag) {
  const Bytes audio = frames(4);
  const auto a = static_cast<std::int64_t>(audio.size());
  struct Case {
    const char* name;
    Bytes head;
    Bytes tail;
  };
  // In the ID3v2.4 case the 10 footer bytes after the body count as part of the head, so the
  // region begins after them.
  const Case cases[] = {
      {"no tags", {}, {}},
      {"ID3v2.3", id3v2(3, 500), {}},
      {"ID3v2.4 with footer", id3v2(4, 500, 0x10) + text("3DI") + Bytes(7, 0), {}},
      {"three ID3v2 tags", id3v2(3, 100) + id3v2(4, 0) + id3v2(2, 3000), {}},
      {"ID3v1", {}, id3v1()},
      {"extended ID3v1", {}, id3v1Extended() + id3v1()},
      {"APEv2 with header", {}, ape(2000, true)},
      {"APEv2 before ID3v1", {}, ape(2000, true) + id3v1()},
      {"APEv2 after ID3v1", {}, id3v1() + ape(2000, true)},
      {"APEv1 (no header)", {}, ape(1000, false) + id3v1()},
      {"Lyrics3 v1 before ID3v1", {}, lyrics3v1() + id3v1()},
      {"Lyrics3 v2 before ID3v1", {}, lyrics3v2() + id3v1()},
      {"Lyrics3 v2 and APE", {}, ape(2000, true) + lyrics3v2(300) + id3v1()},
      {"appended ID3v2.4", {}, appendedId3v24(200)},
      {"tags at both ends", id3v2(3, 40) + id3v2(3, 60), ape(2000, false) + id3v1()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.head + audio + c.tail;
    const AudioRegion region =
        findAudioRegion(static_cast<std::int64_t>(file.size()), readerOf(file));
    const auto begin = static_cast<std::int64_t>(c.head.size());
    EXPECT_EQ(region.begin, begin);
    EXPECT_EQ(region.end, begin + a);
    EXPECT_TRUE(looksLikeMpegAudio(region, readerOf(file)));
  }
}

// Tag markers that do not hold up are audio: cutting them away would lose song bytes.
TEST(FindAudioRegion, KeepsBytesThatOnlyLookLikeATag) {
  // Overwrites the footer's size field, 20 bytes before the end (offset 12 of the block), so the
  // claimed tag reaches back past the file's start.
  Bytes apeTooBig = ape(2000, false);
  const Bytes hugeSize = littleEndian(1'000'000);
  std::copy(hugeSize.begin(), hugeSize.end(), apeTooBig.end() - 20);
  const Bytes apeTag = ape(2000, true);
  // Just the header block of a headed tag, carrying bit 29, placed where a footer is looked for.
  const Bytes apeHeaderAtTheEnd(apeTag.begin(), apeTag.begin() + 32);
  Bytes lyricsBadDigits = lyrics3v2();
  // The 6 size digits occupy the 15th to 10th bytes from the end; this spoils the fourth digit.
  lyricsBadDigits[lyricsBadDigits.size() - 12] = 'x';
  Bytes lyricsNoBegin = lyrics3v2();
  // The size and LYRICS200 stay valid but point at no LYRICSBEGIN.
  lyricsNoBegin[0] = 'l';
  const Bytes lyricsV1NoBegin = text("la la la") + text("LYRICSEND");
  // 129 bytes, so "TAG" sits one byte before the place an ID3v1 tag starts.
  const Bytes tagOffByOne = text("TAG") + Bytes(126, ' ');
  const Bytes badId3v2 = {'I', 'D', '3', 3, 0, 0, 0, 0x80, 0, 0};  // size byte with top bit
  struct Case {
    const char* name;
    Bytes head;
    Bytes tail;
  };
  const Case cases[] = {
      {"TAG 129 bytes from the end", {}, tagOffByOne},
      {"APE size beyond the file", {}, apeTooBig},
      {"APE header where a footer belongs", {}, apeHeaderAtTheEnd},
      {"Lyrics3 v2 size not digits", {}, lyricsBadDigits},
      {"Lyrics3 v2 without its start", {}, lyricsNoBegin},
      {"Lyrics3 v1 without its start", {}, lyricsV1NoBegin},
      {"ID3v2 size not sync-safe", badId3v2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.head + frames(3) + c.tail;
    const AudioRegion region =
        findAudioRegion(static_cast<std::int64_t>(file.size()), readerOf(file));
    // Each marker that fails must leave the region as the whole file, untouched at both ends.
    EXPECT_EQ(region.begin, 0);
    EXPECT_EQ(region.end, static_cast<std::int64_t>(file.size()));
  }
}

TEST(FindAudioRegion, AnId3v2TagLargerThanTheFileLeavesNoAudio) {
  Bytes file = id3v2(3, 100) + frames(5);
  // Byte 8 is the third size byte, worth 128 each: 127 * 128 + 100 = 16356 body bytes, against a
  // file of 110 + 5 * 417 = 2195.
  file[8] = 0x7F;  // the tag now claims over 16 KB, more than the file holds
  const auto size = static_cast<std::int64_t>(file.size());
  const AudioRegion region = findAudioRegion(size, readerOf(file));
  // The region collapses to an empty range, in which no frames can be found.
  EXPECT_EQ(region.begin, region.end);
  EXPECT_FALSE(looksLikeMpegAudio(region, readerOf(file)));
}

TEST(FindAudioRegion, SmallAndUnreadableFiles) {
  const Bytes empty;
  EXPECT_EQ(findAudioRegion(0, readerOf(empty)).end, 0);
  EXPECT_FALSE(looksLikeMpegAudio(findAudioRegion(0, readerOf(empty)), readerOf(empty)));
  // Three bytes of "TAG" alone are no ID3v1 tag.
  const Bytes tiny = text("TAG");
  const AudioRegion region = findAudioRegion(3, readerOf(tiny));
  EXPECT_EQ(region.begin, 0);
  EXPECT_EQ(region.end, 3);
  // A file that cannot be read at all shows no tags and no audio.
  const ReadAt failing = [](std::int64_t, std::uint8_t*, std::size_t) -> std::size_t { return 0; };
  const AudioRegion unread = findAudioRegion(5000, failing);
  EXPECT_EQ(unread.begin, 0);
  EXPECT_EQ(unread.end, 5000);
  EXPECT_FALSE(looksLikeMpegAudio(unread, failing));
}

TEST(ParseMpegFrameHeader, ReadsEveryVersionAndLayer) {
  struct Case {
    const char* name;
    Bytes header;
    int version, layer, sampleRate, samplesPerFrame;
    std::size_t length;
  };
  const Case cases[] = {
      {"MPEG-1 III 128k", {0xFF, 0xFB, 0x90, 0x44}, 3, 3, 44100, 1152, 417},
      {"MPEG-1 III padded", {0xFF, 0xFB, 0x92, 0x44}, 3, 3, 44100, 1152, 418},
      {"MPEG-2 III 64k", {0xFF, 0xF3, 0x80, 0xC4}, 2, 3, 22050, 576, 208},
      {"MPEG-2.5 III 8k", {0xFF, 0xE3, 0x18, 0xC4}, 0, 3, 8000, 576, 72},
      {"MPEG-1 II 192k", {0xFF, 0xFD, 0xA4, 0x04}, 3, 2, 48000, 1152, 576},
      {"MPEG-1 I 32k", {0xFF, 0xFF, 0x10, 0x04}, 3, 1, 44100, 384, 32},
      // The longest frame there is.
      {"MPEG-2.5 II 160k padded", {0xFF, 0xE5, 0xEA, 0x04}, 0, 2, 8000, 1152, 2881},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<MpegFrameHeader> h = parseMpegFrameHeader(c.header);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->version, c.version);
    EXPECT_EQ(h->layer, c.layer);
    EXPECT_EQ(h->sampleRate, c.sampleRate);
    EXPECT_EQ(h->samplesPerFrame, c.samplesPerFrame);
    EXPECT_EQ(h->length, c.length);
  }
  // The same frame with channel mode bits 11 in byte 3 parses as mono.
  EXPECT_TRUE(parseMpegFrameHeader(Bytes{0xFF, 0xFA, 0x90, 0xC4})->mono);

  const Bytes invalid[] = {
      {0xFF, 0xEB, 0x90, 0x44},  // reserved version
      {0xFF, 0xF9, 0x90, 0x44},  // reserved layer
      {0xFF, 0xFB, 0xF0, 0x44},  // bad bitrate
      {0xFF, 0xFB, 0x00, 0x44},  // free format
      {0xFF, 0xFB, 0x9C, 0x44},  // reserved sample rate
      {0xFF, 0x1B, 0x90, 0x44},  // no sync
      {0xFF, 0xFB, 0x90},        // a valid header cut short
      {},
  };
  // Headers shorter than 4 bytes, including an empty span, are rejected rather than read past.
  for (const Bytes& header : invalid) EXPECT_FALSE(parseMpegFrameHeader(header).has_value());
}

TEST(LooksLikeMpegAudio, WantsAChainOfFramesNearTheStart) {
  // Two valid frames 3000 bytes into text, then 5000 more bytes: they chain to each other but not
  // to the region's end.
  Bytes strewn = text(std::string(3000, 'a'));
  for (int i = 0; i < 2; ++i) strewn = strewn + Bytes{0xFF, 0xFB, 0x90, 0x44} + Bytes(413, 'b');
  strewn = strewn + text(std::string(5000, 'c'));
  // 44.1 kHz frames of 417 bytes taking turns with 48 kHz frames of 384 bytes.
  Bytes mixedRates;
  for (int i = 0; i < 4; ++i) {
    // Byte 2 0x94 keeps 128 kbit/s but selects 48 kHz: 144 * 128000 / 48000 = 384 bytes. Every
    // header points at a real next header, but the rate changes at each step.
    mixedRates = mixedRates + frames(1) + Bytes{0xFF, 0xFB, 0x94, 0x44} + Bytes(380, 0);
  }
  mixedRates = mixedRates + text("end");
  struct Case {
    const char* name;
    Bytes file;
    bool mpeg;
    std::int64_t firstFrame;
  };
  // firstFrame is -1 exactly where mpeg is false, so the two functions must agree on every case.
  const Case cases[] = {
      {"frames", frames(10), true, 0},
      {"cut inside a frame", Bytes(300, 0x55) + frames(10), true, 300},
      {"after padding of zeros", Bytes(8000, 0) + frames(5), true, 8000},
      // Further in than 8 KB a longer run is wanted, or one that ends the file; decoders read
      // past up to 64 KB of junk ahead, and so does the walk that measures a song.
      {"beyond 8 KB, a run to the end", Bytes(8200, 0) + frames(5), true, 8200},
      {"beyond 8 KB, a long run", Bytes(60000, 0) + frames(9) + text("end"), true, 60000},
      {"beyond 8 KB, a short run", Bytes(8200, 0) + frames(5) + text("end"), false, -1},
      {"beyond 64 KB", Bytes(66000, 0) + frames(20), false, -1},
      {"a single whole frame", frames(1), true, 0},
      {"two frames cut short", frames(2) + Bytes{0xFF, 0xFB, 0x90}, false, -1},
      {"two stray frames in text", strewn, false, -1},
      {"frames of two sample rates", mixedRates, false, -1},
      {"free format", Bytes{0xFF, 0xFB, 0x00, 0x44} + Bytes(2000, 0), false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The region is the whole vector, so no tag trimming takes part.
    const AudioRegion region{0, static_cast<std::int64_t>(c.file.size())};
    EXPECT_EQ(looksLikeMpegAudio(region, readerOf(c.file)), c.mpeg);
    EXPECT_EQ(findFirstMpegFrame(region, readerOf(c.file)).value_or(-1), c.firstFrame);
  }
}

TEST(LooksLikeMpegAudio, LooksOnlyInsideTheRegion) {
  // Two frames then an ID3v1 tag: only with the tag left out do the frames reach the end.
  const Bytes file = frames(2) + id3v1();
  const auto size = static_cast<std::int64_t>(file.size());
  // Over the whole file the two frames stop 128 bytes before the end, and a run that short which
  // does not end the region does not count.
  EXPECT_FALSE(looksLikeMpegAudio({0, size}, readerOf(file)));
  EXPECT_TRUE(looksLikeMpegAudio(findAudioRegion(size, readerOf(file)), readerOf(file)));
  // Frames that start only after a 20 KB tag are found at the tag's end.
  const Bytes tagged = id3v2(3, 20000) + frames(4);
  const AudioRegion region =
      findAudioRegion(static_cast<std::int64_t>(tagged.size()), readerOf(tagged));
  EXPECT_EQ(findFirstMpegFrame(region, readerOf(tagged)).value_or(-1), 20010);
  // An empty region at the same place holds no frames at all.
  EXPECT_FALSE(looksLikeMpegAudio({region.begin, region.begin}, readerOf(tagged)));
}

}  // namespace
}  // namespace velkaro
