#include "mp3/side_info.h"

#include <algorithm>
#include <vector>

#include "mp3/bytes.h"
#include "mp3/frame_header.h"

namespace velkaro {
namespace {

// The bits of each granule of each channel in the side information: part2_3_length (12),
// big_values (9), global_gain (8), scalefac_compress (4 in MPEG-1, 9 in MPEG-2 and 2.5), the
// window switching flag (1), the block or region fields (22), and the flags after them (preflag,
// scalefac_scale and count1table_select in MPEG-1; no preflag in MPEG-2 and 2.5).
constexpr std::size_t kMpeg1GranuleBits = 59;
constexpr std::size_t kMpeg2GranuleBits = 63;
constexpr std::size_t kGlobalGainOffset = 12 + 9;

// Where the first granule starts: after main_data_begin (9 bits in MPEG-1, 8 in MPEG-2 and 2.5),
// the private bits (5 or 3 in MPEG-1, 1 or 2 in MPEG-2 and 2.5, for mono or two channels) and,
// in MPEG-1 only, the four scale factor selection bits of each channel.
std::size_t firstGranuleBit(bool mpeg1, int channels) {
  const bool mono = channels == 1;
  return mpeg1 ? 9 + (mono ? 5 : 3) + 4 * static_cast<std::size_t>(channels) : 8 + (mono ? 1 : 2);
}

std::uint8_t readByteAt(const std::uint8_t* bits, std::size_t bit) {
  const std::size_t at = bit / 8;
  const unsigned shift = bit % 8;
  if (shift == 0) return bits[at];
  return static_cast<std::uint8_t>((bits[at] << shift) | (bits[at + 1] >> (8 - shift)));
}

void writeByteAt(std::uint8_t* bits, std::size_t bit, std::uint8_t value) {
  const std::size_t at = bit / 8;
  const unsigned shift = bit % 8;
  if (shift == 0) {
    bits[at] = value;
    return;
  }
  const unsigned highMask = 0xFFu >> shift;  // the field's bits in the first byte
  bits[at] = static_cast<std::uint8_t>((bits[at] & ~highMask) | (value >> shift));
  const unsigned lowMask = 0xFFu << (8 - shift) & 0xFFu;  // and in the second
  bits[at + 1] =
      static_cast<std::uint8_t>((bits[at + 1] & ~lowMask) | ((value << (8 - shift)) & lowMask));
}

constexpr std::array<std::uint16_t, 256> makeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1;
    table[byte] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();

// The layout of the frame at the start of `frame`, where it is a Layer III frame that holds all
// of its side information.
std::optional<SideInfoLayout> wholeSideInfo(std::span<const std::uint8_t> frame) {
  if (frame.size() < 4) return std::nullopt;
  const std::optional<SideInfoLayout> layout = sideInfoLayout(frame.first<4>());
  if (!layout || frame.size() < layout->start + layout->size) return std::nullopt;
  return layout;
}

std::uint16_t crcOf(std::span<const std::uint8_t> frame, const SideInfoLayout& layout) {
  const std::uint16_t afterHeader = mpegAudioCrc(frame.subspan(2, 2));
  return mpegAudioCrc(frame.subspan(layout.start, layout.size), afterHeader);
}

// What is wrong with the frame at the start of `bytes`, where anything is; its length otherwise.
struct FrameCheck {
  GainRefusal refusal = GainRefusal::kNone;
  std::size_t length = 0;
  int granules = 0;
};

FrameCheck checkFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return {GainRefusal::kTruncated};
  const std::uint8_t* p = bytes.data();
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return {GainRefusal::kNotAFrame};
  const int version = (p[1] >> 3) & 3;
  const int layerBits = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  // Values no encoder writes: a reserved version, layer, sample rate or bitrate.
  if (version == 1 || layerBits == 0 || rateIndex == 3 || bitrateIndex == 15) {
    return {GainRefusal::kNotAFrame};
  }
  if (layerBits != 1) return {GainRefusal::kNotLayer3};
  if (bitrateIndex == 0) return {GainRefusal::kFreeFormat};
  const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(bytes.first(4));
  if (!header) return {GainRefusal::kNotAFrame};
  if (header->length > bytes.size()) return {GainRefusal::kTruncated};
  return {GainRefusal::kNone, header->length, header->version == 3 ? 2 : 1};
}

// A frame of a run: where it starts, its length and its granules.
struct RunFrame {
  std::size_t start = 0;
  std::size_t length = 0;
  int granules = 0;
};

// The frames of `frames`, or none, with the refusal set in `change`, where any frame is not one
// whose gains can change or the run ends inside one. Every frame is checked before any changes,
// so that a refused run stays as it was.
std::vector<RunFrame> walkRun(std::span<const std::uint8_t> frames, GainChange& change) {
  std::vector<RunFrame> run;
  for (std::size_t at = 0; at < frames.size();) {
    const FrameCheck check = checkFrame(frames.subspan(at));
    if (check.refusal != GainRefusal::kNone) {
      change.refusal = check.refusal;
      change.refusedAt = at;
      return {};
    }
    run.push_back({at, check.length, check.granules});
    at += check.length;
  }
  return run;
}

void applySteps(std::span<std::uint8_t> frames, const std::vector<RunFrame>& run,
                const GranuleSteps& stepsOf, GainChange& change) {
  std::size_t count = 0;
  for (const RunFrame& frame : run) count += static_cast<std::size_t>(frame.granules);
  std::size_t granuleIndex = 0;
  for (std::size_t f = 0; f < run.size(); ++f) {
    std::array<int, kMaxGranules> steps{};
    for (int g = 0; g < run[f].granules; ++g) {
      const int step = stepsOf({f, g, granuleIndex++, count});
      steps[static_cast<std::size_t>(g)] = step;
      if (step != 0) ++change.granules;
    }
    // walkRun found the whole frame there, its side information with it.
    change.clamped += static_cast<std::size_t>(
        *changeGlobalGains(frames.subspan(run[f].start, run[f].length), steps));
  }
  change.frames = run.size();
}

}  // namespace

std::optional<SideInfoLayout> sideInfoLayout(std::span<const std::uint8_t, 4> header) {
  if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (header[1] >> 3) & 3;
  const int layerBits = (header[1] >> 1) & 3;
  if (version == 1 || layerBits != 1) return std::nullopt;
  const bool mpeg1 = version == 3;
  SideInfoLayout layout;
  layout.granules = mpeg1 ? 2 : 1;
  layout.channels = monoHeader(headerWord(header)) ? 1 : 2;
  layout.start = sideInformationStart(header);
  layout.protectedByCrc = layout.start == 6;
  const bool mono = layout.channels == 1;
  layout.size = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  return layout;
}

std::size_t globalGainBit(const SideInfoLayout& layout, int granule, int channel) {
  const bool mpeg1 = layout.granules == 2;
  const std::size_t perGranule = mpeg1 ? kMpeg1GranuleBits : kMpeg2GranuleBits;
  const std::size_t index = static_cast<std::size_t>(granule) * layout.channels + channel;
  return firstGranuleBit(mpeg1, layout.channels) + index * perGranule + kGlobalGainOffset;
}

std::optional<GlobalGains> readGlobalGains(std::span<const std::uint8_t> frame) {
  const std::optional<SideInfoLayout> layout = wholeSideInfo(frame);
  if (!layout) return std::nullopt;
  const std::uint8_t* side = frame.data() + layout->start;
  GlobalGains gains;
  gains.granules = layout->granules;
  gains.channels = layout->channels;
  for (int g = 0; g < layout->granules; ++g) {
    for (int c = 0; c < layout->channels; ++c) {
      gains.values[g][c] = readByteAt(side, globalGainBit(*layout, g, c));
    }
  }
  return gains;
}

std::uint16_t mpegAudioCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (const std::uint8_t byte : bytes) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[(crc >> 8) ^ byte]);
  }
  return crc;
}

std::optional<std::uint16_t> layer3FrameCrc(std::span<const std::uint8_t> frame) {
  const std::optional<SideInfoLayout> layout = wholeSideInfo(frame);
  if (!layout) return std::nullopt;
  return crcOf(frame, *layout);
}

std::optional<int> changeGlobalGains(std::span<std::uint8_t> frame,
                                     const std::array<int, kMaxGranules>& steps) {
  const std::optional<SideInfoLayout> layout = wholeSideInfo(frame);
  if (!layout) return std::nullopt;
  const std::uint16_t crcBefore = layout->protectedByCrc ? crcOf(frame, *layout) : 0;
  std::uint8_t* side = frame.data() + layout->start;
  int clamped = 0;
  for (int g = 0; g < layout->granules; ++g) {
    // Beyond ±255 every value clamps alike; bounding the steps keeps the sum from overflowing.
    const int step =
        std::clamp(steps[static_cast<std::size_t>(g)], -kMaxGlobalGain, kMaxGlobalGain);
    if (step == 0) continue;
    for (int c = 0; c < layout->channels; ++c) {
      const std::size_t bit = globalGainBit(*layout, g, c);
      const int wanted = readByteAt(side, bit) + step;
      const int value = std::clamp(wanted, 0, kMaxGlobalGain);
      if (value != wanted && step > kQuietestSteps) ++clamped;
      writeByteAt(side, bit, static_cast<std::uint8_t>(value));
    }
  }
  if (layout->protectedByCrc) {
    const std::uint16_t stored = static_cast<std::uint16_t>(readBigEndian16(frame.subspan(4)));
    const std::uint16_t crcAfter = crcOf(frame, *layout);
    writeBigEndian16(frame.subspan(4), stored ^ crcBefore ^ crcAfter);
  }
  return clamped;
}

GainChange changeRunGains(std::span<std::uint8_t> frames, const GranuleSteps& stepsOf) {
  GainChange change;
  const std::vector<RunFrame> run = walkRun(frames, change);
  if (!change.done()) return change;
  applySteps(frames, run, stepsOf, change);
  return change;
}

GainChange changeRunGains(std::span<std::uint8_t> frames, std::span<const int> steps) {
  GainChange change;
  const std::vector<RunFrame> run = walkRun(frames, change);
  if (!change.done()) return change;
  std::size_t granules = 0;
  for (const RunFrame& frame : run) granules += static_cast<std::size_t>(frame.granules);
  if (granules != steps.size()) {
    change.refusal = GainRefusal::kStepsNotMatching;
    return change;
  }
  applySteps(
      frames, run, [steps](const GranulePlace& place) { return steps[place.index]; }, change);
  return change;
}

GainChange changeRunGains(std::span<std::uint8_t> frames, int steps) {
  return changeRunGains(frames, [steps](const GranulePlace&) { return steps; });
}

}  // namespace velkaro
