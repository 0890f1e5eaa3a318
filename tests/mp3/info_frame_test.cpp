#include "mp3/info_frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mp3/lame_crc.h"
#include "mp3/side_info.h"
#include "mp3/stream_scan.h"
#include "tests/mp3/mp3_bytes.h"

namespace velkaro {
namespace {

using namespace mp3_test;

TEST(InfoToc, RisesWithThePlayingTimeAndStartsAtTheStream) {
  struct Case {
    const char* name;
    std::vector<int> lengths;  // of the audio frames, after a header frame of 417 bytes
    int frames;
  };
  const Case cases[] = {
      {"constant bitrate", {417}, 600},
      {"variable bitrate", {1044, 1044, 1044, 208}, 600},
      {"fewer frames than entries", {626, 208}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> starts;
    std::int64_t at = 417;
    for (int i = 0; i < c.frames; ++i) {
      starts.push_back(at);
      at += c.lengths[static_cast<std::size_t>(i) % c.lengths.size()];
    }
    const InfoToc toc = makeInfoToc(starts, at);
    if (c.frames >= 100) {
      EXPECT_EQ(toc[0], 0);
    }
    for (std::size_t i = 1; i < toc.size(); ++i) EXPECT_LE(toc[i - 1], toc[i]) << i;
    // Each entry points at the frame that starts that percent of the playing time in.
    for (const int percent : {10, 50, 99}) {
      const std::int64_t start = starts[static_cast<std::size_t>(percent * c.frames / 100)];
      EXPECT_EQ(toc[static_cast<std::size_t>(percent)], start * 256 / at) << percent;
    }
  }
  // Big frames first: half the playing time holds far more than half the bytes.
  const InfoToc bigFirst = makeInfoToc({417, 1461, 2505, 3549}, 4593);
  EXPECT_GT(bigFirst[50], 128);
}

struct Format {
  const char* name;
  std::array<std::uint8_t, 4> header;
};

const Format kFormats[] = {
    {"MPEG-1 joint stereo 44.1 kHz", mpeg1Header(9)},
    {"MPEG-1 mono 44.1 kHz", mpeg1Header(9, true)},
    // A check word in the audio frames is in the header frame too (GStreamer takes a frame
    // without one for another stream); the tag's place counts from the end of the four header
    // bytes all the same, as LAME writes it.
    {"MPEG-1 with a check word", {0xFF, 0xFA, 0x90, 0x44}},
    {"MPEG-1 48 kHz", {0xFF, 0xFB, 0x94, 0x44}},
    {"MPEG-1 32 kHz", {0xFF, 0xFB, 0x98, 0x44}},
    {"MPEG-2 22.05 kHz", mpeg2Header(8)},
    {"MPEG-2 mono", mpeg2Header(8, true)},
    {"MPEG-2.5 8 kHz mono", {0xFF, 0xE3, 0x88, 0xC4}},
};

TEST(HeaderFrame, IsAFrameOfTheStreamThatDecodersTakeForTheHeader) {
  InfoClaims claims;
  claims.frames = 1234;
  claims.bytes = 567890;
  claims.gapless = {1775, 529};
  claims.musicCrc = 0xBEEF;
  for (std::size_t i = 0; i < claims.toc.size(); ++i) claims.toc[i] = static_cast<std::uint8_t>(i);
  for (const Format& format : kFormats) {
    for (const std::size_t tailRoom : {std::size_t{0}, std::size_t{100}, std::size_t{300}}) {
      for (const bool constant : {true, false}) {
        SCOPED_TRACE(std::string(format.name) + ", room " + std::to_string(tailRoom) +
                     (constant ? ", Info" : ", Xing"));
        claims.constantBitrate = constant;
        const std::optional<std::size_t> length = headerFrameLength(format.header, tailRoom);
        ASSERT_TRUE(length);
        const Bytes made = makeHeaderFrame(format.header, *length, tailRoom, claims);
        ASSERT_EQ(made.size(), *length - tailRoom);
        // The rest of the frame is whatever follows it in the output.
        const Bytes whole = made + Bytes(tailRoom, 0x5A);

        const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(whole);
        ASSERT_TRUE(header);
        const MpegFrameHeader audio = *parseMpegFrameHeader(format.header);
        EXPECT_EQ(header->length, *length);
        EXPECT_EQ(header->version, audio.version);
        EXPECT_EQ(header->sampleRate, audio.sampleRate);
        EXPECT_EQ(header->mono, audio.mono);
        EXPECT_EQ(whole[1] & 1, format.header[1] & 1) << "a check word where the stream has one";
        if ((whole[1] & 1) == 0) {
          EXPECT_EQ(bigEndian(checkWord(whole, sideInformationSize(*header)), 2),
                    Bytes(whole.begin() + 4, whole.begin() + 6));
        }
        EXPECT_TRUE(isInfoTagFrame(whole, *header));
        const std::optional<InfoHeader> info = readInfoHeader(whole, *header);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->constantBitrate, constant);
        EXPECT_EQ(info->frames, 1234u);
        EXPECT_EQ(info->bytes, 567890u);
        const std::size_t tocAt = 4 + sideInformationSize(*header) + 16;
        EXPECT_TRUE(std::equal(claims.toc.begin(), claims.toc.end(), whole.begin() + tocAt));
        EXPECT_GE(*length, 4 + sideInformationSize(*header) + 156 + tailRoom);
        // A LAME tag that every gapless player honours, with the claims' fields and its CRC.
        const std::size_t lameAt = tocAt + 100 + 4;
        EXPECT_EQ(Bytes(whole.begin() + lameAt, whole.begin() + lameAt + 4), text("LAME"));
        EXPECT_EQ(readLameGapless(whole, *header), claims.gapless);
        EXPECT_EQ(bigEndian(claims.musicCrc, 2),
                  Bytes(whole.begin() + lameAt + 32, whole.begin() + lameAt + 34));
        EXPECT_EQ(bigEndian(lameCrc(std::span(whole).first(lameAt + 34)), 2),
                  Bytes(whole.begin() + lameAt + 34, whole.begin() + lameAt + 36));
      }
    }
  }
}

TEST(HeaderFrame, ThereIsNoneWhereNoFrameOfTheStreamFits) {
  // Layer II decoders know no Info header.
  const std::array<std::uint8_t, 4> layer2 = {0xFF, 0xFD, 0x90, 0x44};
  EXPECT_FALSE(headerFrameLength(layer2, 0));
  // MPEG-2.5 at 8 kHz has no frame longer than 1440 bytes.
  const std::array<std::uint8_t, 4> slow = {0xFF, 0xE3, 0x88, 0xC4};
  EXPECT_TRUE(headerFrameLength(slow, 1200));
  EXPECT_FALSE(headerFrameLength(slow, 1400));
}

TEST(SilentFrame, HasTheStreamsHeaderAndNoSideInformation) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const MpegFrameHeader audio = *parseMpegFrameHeader(format.header);
    const std::size_t length = *frameLengthFor(format.header, 300);
    const Bytes start = makeSilentFrameStart(format.header, length);
    const std::size_t side = sideInformationSize(audio);
    const std::size_t check = (format.header[1] & 1) ? 0 : 2;
    ASSERT_EQ(start.size(), 4 + check + side);
    if (check > 0) {
      EXPECT_EQ(bigEndian(checkWord(start, side), 2), Bytes(start.begin() + 4, start.begin() + 6));
    }
    const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(start);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->length, length);
    EXPECT_EQ(header->sampleRate, audio.sampleRate);
    EXPECT_EQ(std::count(start.begin() + 4 + static_cast<long>(check), start.end(), 0),
              static_cast<long>(side));
  }
}

TEST(RewriteInfoFrame, ChangesTheCountsTheTableAndTheLameFieldsOnly) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    GaplessInfo gapless;
  };
  const Case cases[] = {
      {"all fields, the song's own end", 0xF, {576, 1234}},
      {"all fields, tail cut", 0xF, {576, 529}},
      {"no table", 0x3, {576, 529}},
      {"no byte count", 0xD, {4095, 4095}},
  };
  InfoClaims claims;
  claims.frames = 321;
  claims.bytes = 98765;
  claims.musicCrc = 0xC0DE;
  for (std::size_t i = 0; i < claims.toc.size(); ++i) {
    claims.toc[i] = static_cast<std::uint8_t>(2 * i);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LameFrame lame{mpeg1Header(9), true, c.flags, 1000, 417000, 576, 1234};
    const Bytes before = lameInfoFrame(lame);
    const MpegFrameHeader header = *parseMpegFrameHeader(before);
    claims.gapless = c.gapless;
    const Bytes after = rewriteInfoFrame(before, header, claims);
    ASSERT_EQ(after.size(), before.size());

    // Which bytes may change: the count fields, the LAME tag's delay and padding, music length,
    // music CRC and its own CRC.
    std::vector<bool> field(before.size(), false);
    const auto mark = [&](std::size_t at, std::size_t count) {
      for (std::size_t i = at; i < at + count; ++i) field[i] = true;
    };
    std::size_t at = 4 + sideInformationSize(header) + 8;
    if (c.flags & 1) mark(at, 4), at += 4;
    if (c.flags & 2) mark(at, 4), at += 4;
    if (c.flags & 4) mark(at, 100), at += 100;
    if (c.flags & 8) at += 4;
    const std::size_t lameAt = at;
    mark(lameAt + 21, 3);
    mark(lameAt + 28, 8);
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (!field[i]) {
        EXPECT_EQ(after[i], before[i]) << "byte " << i;
      }
    }

    const std::optional<InfoHeader> info = readInfoHeader(after, header);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, 321u);
    if (c.flags & 2) {
      EXPECT_EQ(info->bytes, 98765u);
    }
    if (c.flags & 4) {
      const std::size_t tocAt = lameAt - 100 - ((c.flags & 8) ? 4 : 0);
      EXPECT_TRUE(std::equal(claims.toc.begin(), claims.toc.end(), after.begin() + tocAt));
    }
    const std::optional<GaplessInfo> gapless = readLameGapless(after, header);
    ASSERT_TRUE(gapless);
    EXPECT_EQ(*gapless, c.gapless);
    EXPECT_EQ(bigEndian(98765, 4), Bytes(after.begin() + lameAt + 28, after.begin() + lameAt + 32));
    EXPECT_EQ(bigEndian(0xC0DE, 2),
              Bytes(after.begin() + lameAt + 32, after.begin() + lameAt + 34));
    EXPECT_EQ(bigEndian(lameCrc(std::span(after).first(lameAt + 34)), 2),
              Bytes(after.begin() + lameAt + 34, after.begin() + lameAt + 36));
  }
}

// A damaged song's own header frame, kept by a cut, may carry a check word that does not hold:
// decoders that check it would drop the frame and read the stream without its header.
TEST(RewriteInfoFrame, MendsTheCheckWordOfAProtectedHeaderFrame) {
  const LameFrame lame{{0xFF, 0xFA, 0x90, 0x44}, true, 0xF, 1000, 417000, 576, 1234};
  Bytes before = lameInfoFrame(lame);
  const MpegFrameHeader header = *parseMpegFrameHeader(before);
  before[4] ^= 0x5A;  // the check word, spoilt
  InfoClaims claims;
  claims.frames = 10;
  claims.bytes = 4170;
  const Bytes after = rewriteInfoFrame(before, header, claims);
  ASSERT_TRUE(layer3FrameCrc(after));
  EXPECT_EQ(*layer3FrameCrc(after), readBigEndian16(std::span(after).subspan(4).first<2>()));
  EXPECT_EQ(readInfoHeader(after, header)->frames, 10u);
  // The LAME tag's own CRC covers the check word: it holds too.
  const std::size_t crcAt = 4 + sideInformationSize(header) + 8 + 4 + 4 + 100 + 4 + 34;
  EXPECT_EQ(lameCrc(std::span(after).first(crcAt)),
            readBigEndian16(std::span(after).subspan(crcAt).first<2>()));
}

TEST(RewriteInfoFrame, LeavesATagNoEncoderNamedAlone) {
  const LameFrame lame{mpeg1Header(9), false, 0xF, 1000, 417000, 576, 1234};
  Bytes before = lameInfoFrame(lame);
  const MpegFrameHeader header = *parseMpegFrameHeader(before);
  const std::size_t lameAt = 4 + sideInformationSize(header) + 8 + 4 + 4 + 100 + 4;
  before[lameAt] = 0;  // no encoder's name: whatever follows the table is not a LAME tag
  InfoClaims claims;
  claims.frames = 10;
  claims.bytes = 4170;
  const Bytes after = rewriteInfoFrame(before, header, claims);
  EXPECT_EQ(Bytes(after.begin() + static_cast<long>(lameAt), after.end()),
            Bytes(before.begin() + static_cast<long>(lameAt), before.end()));
  EXPECT_EQ(readInfoHeader(after, header)->frames, 10u);

  // A frame with no Info/Xing tag comes back as it was.
  const Bytes plain = frame(mpeg1Header(9), 3);
  EXPECT_EQ(rewriteInfoFrame(plain, header, claims), plain);
}

}  // namespace
}  // namespace velkaro
