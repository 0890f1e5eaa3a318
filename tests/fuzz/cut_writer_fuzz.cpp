// Cuts an arbitrary file as velkaro-trim and the window do: measured by the song meter, the cut
// planned by the core's planCut (its silence search decoding the song's ends with libmpg123) and
// written by writeCut, here into memory.
//
// The input's first bytes are the request, the rest is the song:
//   0     flags: 1 to the sample, 2 the head at its silence, 4 the tail at its silence,
//         8 a silence threshold (byte 6) rather than one found, 16 the song read into memory
//   1-2   head in milliseconds, little-endian, modulo the song's length and 2 ms (so that the
//         seconds sometimes do not fit)
//   3-4   tail, the same
//   5     the silence kept at an end cut at its silence, in hundredths of a second
//   6     the threshold, in half decibels below full scale
//
// Whatever the bytes, a cut that may be written is written, and it holds what the cut promises:
// - only the song's own bytes, each at most once and in order, the frames made for the output
//   (a header frame and a silent frame ahead of the copied ones) and a length frame in the
//   leading tag at most a few digits longer than the song's;
// - every frame made here is a frame by the project's own parser, whole within the output, its
//   check word right where it carries one; a header frame's LAME tag has the right CRC of itself,
//   and the CRC of the music it names is that of the bytes it counts, which end where the
//   output's audio does;
// - measured again, the output is an MP3 whose header frame counts its frames, and whose length
//   frame, where the cut wrote one, says the measured time; it lasts as long as the part of the
//   song the plan keeps, within a frame (and the encoder's delay and padding, which the song's
//   ends drop);
// - cut to the sample, its LAME tag names the delay and padding the plan says, and they leave
//   exactly the samples planned.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/song_cut.h"
#include "core/song_meter.h"
#include "mp3/audio_region.h"
#include "mp3/bytes.h"
#include "mp3/cut_layout.h"
#include "mp3/frame_header.h"
#include "mp3/id3v2.h"
#include "mp3/info_frame.h"
#include "mp3/lame_crc.h"
#include "mp3/side_info.h"
#include "mp3/timeline.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/memory_files.h"

namespace {

using velkaro::fuzz::MemoryFiles;
using Bytes = MemoryFiles::Bytes;

constexpr std::size_t kRequestBytes = 7;
const std::string kSong = "/songs/song.mp3";
const std::string kOutput = "/songs/剪辑后的文件/song.mp3";

struct Request {
  bool toTheSample = false;
  bool silenceHead = false;
  bool silenceTail = false;
  bool threshold = false;
  bool whole = false;
  unsigned headMs = 0;
  unsigned tailMs = 0;
  double keepSeconds = 0;
  double belowDb = 0;
};

Request readRequest(const std::uint8_t* data) {
  Request r;
  r.toTheSample = (data[0] & 1) != 0;
  r.silenceHead = (data[0] & 2) != 0;
  r.silenceTail = (data[0] & 4) != 0;
  r.threshold = (data[0] & 8) != 0;
  r.whole = (data[0] & 16) != 0;
  r.headMs = data[1] | unsigned{data[2]} << 8;
  r.tailMs = data[3] | unsigned{data[4]} << 8;
  r.keepSeconds = data[5] / 100.0;
  r.belowDb = -data[6] / 2.0;
  return r;
}

// Seconds as the fields and velkaro-trim's options take them: "1.234".
std::string secondsText(unsigned ms) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
  return text;
}

// The longest a frame of the stream plays, in milliseconds.
double longestFrameMs(const velkaro::MpegStream& stream) {
  double longest = velkaro::framesMs(1, stream.format);
  for (const velkaro::FormatChange& change : stream.formatChanges) {
    longest = std::max(longest, velkaro::framesMs(1, change.format));
  }
  return longest;
}

// Checks a frame the cut made, at `at` of the output: where it is its header frame, returns what
// its Info header says. `songCounts`, `songTag`: whether the song's own header frame counts its
// frames and bytes, and has a LAME tag (a header frame it keeps, rewritten, has them only then).
std::optional<velkaro::InfoHeader> checkMadeFrame(const Bytes& out, std::size_t at,
                                                  std::int64_t audioEnd, bool songCounts,
                                                  bool songTag) {
  const std::span<const std::uint8_t> rest = std::span(out).subspan(at);
  const std::optional<velkaro::MpegFrameHeader> header = velkaro::parseMpegFrameHeader(rest);
  FUZZ_REQUIRE(header.has_value());
  FUZZ_REQUIRE(header->layer == 3);
  FUZZ_REQUIRE(header->length <= rest.size());
  const std::span<const std::uint8_t> frame = rest.first(header->length);
  if ((frame[1] & 0x01) == 0) {
    const std::optional<std::uint16_t> crc = velkaro::layer3FrameCrc(frame);
    FUZZ_REQUIRE(crc.has_value());
    FUZZ_REQUIRE(*crc == velkaro::readBigEndian16(frame.subspan(4).first<2>()));
  }
  if (!velkaro::isInfoTagFrame(frame, *header)) return std::nullopt;
  const std::optional<velkaro::InfoHeader> info = velkaro::readInfoHeader(frame, *header);
  if (!info || !info->bytes) {
    // A header frame of the song's, kept, has the fields it had.
    FUZZ_REQUIRE(!songCounts);
    return info;
  }
  const std::optional<velkaro::LameTag> tag = velkaro::readLameTag(frame, *header);
  if (!tag) {
    FUZZ_REQUIRE(!songTag);
    return info;
  }
  // The tag's CRC covers the frame up to the CRC itself.
  const auto found = std::search(frame.begin(), frame.end(), tag->begin(), tag->end());
  FUZZ_REQUIRE(found != frame.end());
  const auto crcAt = static_cast<std::size_t>(found - frame.begin()) + velkaro::kLameTagSize - 2;
  FUZZ_REQUIRE(velkaro::lameCrc(frame.first(crcAt)) ==
               velkaro::readBigEndian16(frame.subspan(crcAt).first<2>()));
  // The music it names: every byte after the header frame that it counts, to the audio's end.
  const std::int64_t musicEnd = static_cast<std::int64_t>(at) + *info->bytes;
  FUZZ_REQUIRE(musicEnd == audioEnd);
  const Bytes whole(frame.begin(), frame.end());
  const std::optional<std::uint16_t> music = velkaro::lameMusicCrc(whole, *header);
  FUZZ_REQUIRE(music.has_value());
  FUZZ_REQUIRE(*music ==
               velkaro::lameCrc(std::span(out).subspan(
                   at + frame.size(), static_cast<std::size_t>(musicEnd) - at - frame.size())));
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kRequestBytes) return 0;
  const Request request = readRequest(data);
  MemoryFiles files;
  files.put(kSong, Bytes(data + kRequestBytes, data + size), request.whole);
  velkaro::Mp3SongMeter meter(files);
  const velkaro::SongMeasure song = meter.measure(kSong);
  if (song.kind != velkaro::SongKind::Mp3) return 0;

  const auto modulo = static_cast<unsigned>(song.lengthMs) + 2;
  velkaro::TrimSeconds seconds = velkaro::readTrimSeconds(secondsText(request.headMs % modulo),
                                                          secondsText(request.tailMs % modulo));
  seconds.toTheSample = request.toTheSample;
  seconds.silence.head = request.silenceHead;
  seconds.silence.tail = request.silenceTail;
  seconds.silence.keepSeconds = request.keepSeconds;
  if (request.threshold) seconds.silence.belowDb = request.belowDb;
  const velkaro::CutPlan plan = velkaro::planCut(song, seconds, files, kSong);
  if (velkaro::judgeCut(plan, seconds) != velkaro::CutVerdict::Cut) return 0;

  FUZZ_REQUIRE(velkaro::writeCut(files, kSong, plan, kOutput) == velkaro::FileError::None);
  const Bytes& out = *files.find(kOutput);
  FUZZ_REQUIRE(static_cast<std::int64_t>(out.size()) == plan.outputSize());

  // The song's bytes at most once each, in order; what is made here lies in the leading tag
  // (its length frame grows by at most the ten digits of a time and a byte) or is a frame.
  // Frames are made only for Layer III streams, from the header frame's piece on.
  const bool framesMade = song.layout->stream.format.layer == 3;
  std::int64_t copiedUpTo = 0;
  std::int64_t madeFrames = 0;
  std::int64_t tagGrowth = 0;
  std::int64_t madeTag = 0;
  std::vector<std::size_t> madeAt;
  std::size_t at = 0;
  for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
    const velkaro::OutputPiece& piece = plan.pieces[i];
    if (piece.bytes.empty()) {
      FUZZ_REQUIRE(piece.source.offset >= copiedUpTo && piece.source.count > 0);
      copiedUpTo = piece.source.offset + piece.source.count;
      FUZZ_REQUIRE(copiedUpTo <= song.fileSize);
    } else if (!framesMade || i < plan.leadingPieces) {
      tagGrowth += static_cast<std::int64_t>(piece.bytes.size());
    } else if (i + 1 == plan.pieces.size() && piece.bytes.size() == 128 &&
               std::equal(piece.bytes.begin(), piece.bytes.begin() + 3, "TAG")) {
      // An empty ID3v1 tag after audio whose end would read as one.
      FUZZ_REQUIRE(song.audioEnd == song.fileSize);
      madeTag = 128;
    } else {
      madeAt.push_back(at);
      madeFrames += static_cast<std::int64_t>(piece.bytes.size());
    }
    at += static_cast<std::size_t>(piece.size());
  }
  FUZZ_REQUIRE(static_cast<std::int64_t>(out.size()) <=
               song.fileSize + madeFrames + madeTag + std::min<std::int64_t>(tagGrowth, 11));
  FUZZ_REQUIRE(madeAt.size() <= 2);
  FUZZ_REQUIRE(madeFrames <= static_cast<std::int64_t>(2 * velkaro::kMaxFrameLength));

  // Measured again, the output is a song.
  const velkaro::SongMeasure again = meter.measure(kOutput);
  FUZZ_REQUIRE(again.kind == velkaro::SongKind::Mp3 && again.layout);
  const velkaro::MpegStream& stream = again.layout->stream;
  std::optional<velkaro::InfoHeader> info;
  const velkaro::SongLayout& songLayout = *song.layout;
  const bool songCounts =
      !songLayout.stream.infoFrame || (songLayout.stream.info && songLayout.stream.info->bytes);
  const bool songTag = songLayout.stream.infoFrame &&
                       velkaro::readLameTag(songLayout.infoFrame, songLayout.stream.format);
  for (const std::size_t frameAt : madeAt) {
    std::optional<velkaro::InfoHeader> header =
        checkMadeFrame(out, frameAt, again.audioEnd, songCounts, songTag);
    if (frameAt == madeAt.front()) {
      FUZZ_REQUIRE(header.has_value() || !songCounts);
      FUZZ_REQUIRE(stream.infoFrame && stream.frames[0] == static_cast<std::int64_t>(frameAt));
      info = header;
    } else {
      FUZZ_REQUIRE(!header.has_value());
    }
  }
  if (info) FUZZ_REQUIRE(info->frames == stream.audioFrames());
  if (tagGrowth > 0) {
    const velkaro::ReadAt read = [&out](std::int64_t offset, std::uint8_t* to, std::size_t n) {
      if (offset < 0 || offset >= static_cast<std::int64_t>(out.size())) return std::size_t{0};
      const std::size_t got = std::min(n, out.size() - static_cast<std::size_t>(offset));
      std::copy_n(out.begin() + offset, got, to);
      return got;
    };
    const std::optional<velkaro::Id3v2Length> length =
        velkaro::findId3v2Length(static_cast<std::int64_t>(out.size()), read);
    FUZZ_REQUIRE(length.has_value());
    FUZZ_REQUIRE(length->milliseconds == std::to_string(again.lengthMs));
  }

  const double frameMs = longestFrameMs(song.layout->stream);
  if (plan.samples) {
    const velkaro::CutPlan::Samples& samples = *plan.samples;
    FUZZ_REQUIRE(info.has_value() && stream.gapless == samples.written);
    FUZZ_REQUIRE(velkaro::playedSamples(stream) == samples.last - samples.first + 1);
    const std::int32_t planned =
        velkaro::samplesToMs(samples.last - samples.first + 1, samples.sampleRate);
    FUZZ_REQUIRE(std::abs(again.lengthMs - planned) <= 1);
  } else if (plan.startMs && plan.endMs) {
    // A cut by bytes keeps whole frames of the song; those at its ends lose what the song's
    // encoder delay and padding drop there. Where the kept frames reach into a song of another
    // format joined to the first, no delay and padding describe them: the frames that go ahead
    // of them (a silent one and two to prime the decoder) play too.
    const std::int32_t planned = *plan.endMs - *plan.startMs;
    const bool joined = !song.layout->stream.formatChanges.empty() && stream.gapless &&
                        *stream.gapless == velkaro::GaplessInfo{};
    const std::optional<velkaro::GaplessInfo>& own = song.layout->stream.gapless;
    const double dropped = own ? (own->delay + velkaro::kDecoderDelay + own->padding) * 1000.0 /
                                     song.layout->stream.format.sampleRate
                               : 0;
    FUZZ_REQUIRE(again.lengthMs <= planned + (joined ? 4 : 1) * frameMs + 1);
    FUZZ_REQUIRE(again.lengthMs >= planned - frameMs - dropped - 1);
  } else {
    // All of the song, as it is.
    FUZZ_REQUIRE(out == *files.find(kSong));
    FUZZ_REQUIRE(again.lengthMs == song.lengthMs);
  }
  return 0;
}
