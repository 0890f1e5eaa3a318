#include "mp3/info_frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mp3/stream_scan.h"
#include "tests/mp3/mp3_bytes.h"

namespace velkaro {
namespace {

using namespace mp3_test;

TEST(LameCrc, IsCrc16Arc) {
  const std::string check = "123456789";
  EXPECT_EQ(lameCrc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xBB3D);
  EXPECT_EQ(lameCrc(nullptr, 0), 0);
}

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
    // A check word in the audio frames is left out of the header frame: the tag's place
    // counts from the end of the four header bytes.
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
  for (std::size_t i = 0; i < claims.toc.size(); ++i) claims.toc[i] = static_cast<std::uint8_t>(i);
  for (const Format& format : kFormats) {
    for (const std::size_t tailRoom : {std::size_t{0}, std::size_t{100}, std::size_t{300}}) {
      for (const bool constant : {true, false}) {
        SCOPED_TRACE(std::string(format.name) + ", room " + std::to_string(tailRoom) +
                     (constant ? ", Info" : ", Xing"));
        claims.constantBitrate = constant;
        const std::optional<std::size_t> length =
            headerFrameLength(format.header.data(), tailRoom);
        ASSERT_TRUE(length);
        const Bytes made = makeHeaderFrame(format.header.data(), *length, tailRoom, claims);
        ASSERT_EQ(made.size(), *length - tailRoom);
        // The rest of the frame is whatever follows it in the output.
        const Bytes whole = made + Bytes(tailRoom, 0x5A);

        const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(whole.data());
        ASSERT_TRUE(header);
        const MpegFrameHeader audio = *parseMpegFrameHeader(format.header.data());
        EXPECT_EQ(header->length, *length);
        EXPECT_EQ(header->version, audio.version);
        EXPECT_EQ(header->sampleRate, audio.sampleRate);
        EXPECT_EQ(header->mono, audio.mono);
        EXPECT_EQ(whole[1] & 1, 1) << "no check word";
        EXPECT_TRUE(isInfoTagFrame(whole.data(), whole.size(), *header));
        const std::optional<InfoHeader> info = readInfoHeader(whole.data(), whole.size(), *header);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->constantBitrate, constant);
        EXPECT_EQ(info->frames, 1234u);
        EXPECT_EQ(info->bytes, 567890u);
        const std::size_t tocAt = 4 + sideInformationSize(*header) + 16;
        EXPECT_TRUE(std::equal(claims.toc.begin(), claims.toc.end(), whole.begin() + tocAt));
        EXPECT_GE(*length, 4 + sideInformationSize(*header) + 116 + tailRoom);
      }
    }
  }
}

TEST(HeaderFrame, ThereIsNoneWhereNoFrameOfTheStreamFits) {
  // Layer II decoders know no Info header.
  const std::array<std::uint8_t, 4> layer2 = {0xFF, 0xFD, 0x90, 0x44};
  EXPECT_FALSE(headerFrameLength(layer2.data(), 0));
  // MPEG-2.5 at 8 kHz has no frame longer than 1440 bytes.
  const std::array<std::uint8_t, 4> slow = {0xFF, 0xE3, 0x88, 0xC4};
  EXPECT_TRUE(headerFrameLength(slow.data(), 1200));
  EXPECT_FALSE(headerFrameLength(slow.data(), 1400));
}

TEST(SilentFrame, HasTheStreamsHeaderAndNoSideInformation) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const MpegFrameHeader audio = *parseMpegFrameHeader(format.header.data());
    const std::size_t length = *frameLengthFor(format.header.data(), 300);
    const Bytes start = makeSilentFrameStart(format.header.data(), length);
    const std::size_t side = sideInformationSize(audio);
    ASSERT_EQ(start.size(), 4 + side);
    const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(start.data());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->length, length);
    EXPECT_EQ(header->sampleRate, audio.sampleRate);
    EXPECT_EQ(std::count(start.begin() + 4, start.end(), 0), static_cast<long>(side));
  }
}

TEST(RewriteInfoFrame, ChangesTheCountsTheTableAndTheLameFieldsOnly) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool tailCut;
  };
  const Case cases[] = {
      {"all fields, head cut", 0xF, false},
      {"all fields, tail cut", 0xF, true},
      {"no table", 0x3, true},
      {"no byte count", 0xD, true},
  };
  InfoClaims claims;
  claims.frames = 321;
  claims.bytes = 98765;
  for (std::size_t i = 0; i < claims.toc.size(); ++i) {
    claims.toc[i] = static_cast<std::uint8_t>(2 * i);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LameFrame lame{mpeg1Header(9), true, c.flags, 1000, 417000, 576, 1234};
    const Bytes before = lameInfoFrame(lame);
    const MpegFrameHeader header = *parseMpegFrameHeader(before.data());
    const Bytes after = rewriteInfoFrame(before, header, claims, c.tailCut);
    ASSERT_EQ(after.size(), before.size());

    // Which bytes may change: the count fields, the LAME tag's padding, music length and CRC.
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
    mark(lameAt + 22, 2);
    mark(lameAt + 28, 4);
    mark(lameAt + 34, 2);
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (!field[i]) {
        EXPECT_EQ(after[i], before[i]) << "byte " << i;
      }
    }

    const std::optional<InfoHeader> info = readInfoHeader(after.data(), after.size(), header);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, 321u);
    if (c.flags & 2) {
      EXPECT_EQ(info->bytes, 98765u);
    }
    if (c.flags & 4) {
      const std::size_t tocAt = lameAt - 100 - ((c.flags & 8) ? 4 : 0);
      EXPECT_TRUE(std::equal(claims.toc.begin(), claims.toc.end(), after.begin() + tocAt));
    }
    const std::optional<GaplessInfo> gapless = readLameGapless(after.data(), after.size(), header);
    ASSERT_TRUE(gapless);
    EXPECT_EQ(gapless->delay, 576);
    // A cut tail leaves only the decoder's delay: decoders play every sample that comes out.
    EXPECT_EQ(gapless->padding, c.tailCut ? 529 : 1234);
    EXPECT_EQ(bigEndian(98765, 4), Bytes(after.begin() + lameAt + 28, after.begin() + lameAt + 32));
    EXPECT_EQ(bigEndian(lameCrc(after.data(), lameAt + 34), 2),
              Bytes(after.begin() + lameAt + 34, after.begin() + lameAt + 36));
  }
}

TEST(RewriteInfoFrame, LeavesATagNoEncoderNamedAlone) {
  const LameFrame lame{mpeg1Header(9), false, 0xF, 1000, 417000, 576, 1234};
  Bytes before = lameInfoFrame(lame);
  const MpegFrameHeader header = *parseMpegFrameHeader(before.data());
  const std::size_t lameAt = 4 + sideInformationSize(header) + 8 + 4 + 4 + 100 + 4;
  before[lameAt] = 0;  // no encoder's name: whatever follows the table is not a LAME tag
  InfoClaims claims;
  claims.frames = 10;
  claims.bytes = 4170;
  const Bytes after = rewriteInfoFrame(before, header, claims, true);
  EXPECT_EQ(Bytes(after.begin() + static_cast<long>(lameAt), after.end()),
            Bytes(before.begin() + static_cast<long>(lameAt), before.end()));
  EXPECT_EQ(readInfoHeader(after.data(), after.size(), header)->frames, 10u);

  // A frame with no Info/Xing tag comes back as it was.
  const Bytes plain = frame(mpeg1Header(9), 3);
  EXPECT_EQ(rewriteInfoFrame(plain, header, claims, true), plain);
}

}  // namespace
}  // namespace velkaro
