#pragma once

// The global gain of Layer III granules: an 8-bit field of the side information, one per granule
// and channel, by which the decoder scales that granule's samples by 2^(gain / 4). Changing it
// changes the loudness in steps of about 1.5 dB and no other bit of the frame, so a song made
// louder or quieter this way loses nothing and can be changed back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace velkaro {

// A Layer III frame carries two granules of 576 samples in MPEG-1, one in MPEG-2 and 2.5.
inline constexpr int kMaxGranules = 2;
inline constexpr int kGranuleSamples = 576;
inline constexpr int kMaxChannels = 2;
inline constexpr int kMaxGlobalGain = 255;
// One step of a granule's global gain scales its samples by 2^(1/4): 20·log10(2)/4 dB.
inline constexpr double kGainStepDb = 1.5051499783199060;
// Steps that make a granule as quiet as the format allows: every global gain at 0, which scales
// even the loudest value a granule can code down below -180 dB from full scale, silence in
// any decoder's output. Values that stop at 0 for them are not counted as clamped.
inline constexpr int kQuietestSteps = -kMaxGlobalGain;

// Where the side information of a Layer III frame lies and what it holds.
struct SideInfoLayout {
  int granules = 0;             // 2 in MPEG-1, 1 in MPEG-2 and 2.5
  int channels = 0;             // 1 for mono, 2 for every other mode
  std::size_t start = 0;        // from the frame's start: 4, or 6 after a check word
  std::size_t size = 0;         // 17 or 32 bytes in MPEG-1, 9 or 17 in MPEG-2 and 2.5
  bool protectedByCrc = false;  // the frame carries a check word over its side information
};

// The side information of the frame whose header is `header`; empty for anything but a Layer
// III frame header (of any bitrate, free format included).
std::optional<SideInfoLayout> sideInfoLayout(std::span<const std::uint8_t, 4> header);

// Where the global gain of `granule` and `channel` starts, in bits from the start of the side
// information.
std::size_t globalGainBit(const SideInfoLayout& layout, int granule, int channel);

// The global gains of one frame: values[granule][channel].
struct GlobalGains {
  int granules = 0;
  int channels = 0;
  std::array<std::array<std::uint8_t, kMaxChannels>, kMaxGranules> values{};
};

// The global gains of the Layer III frame at the start of `frame`; empty where `frame` is no
// Layer III frame header or ends before its side information does.
std::optional<GlobalGains> readGlobalGains(std::span<const std::uint8_t> frame);

// The CRC-16 of MPEG audio frames: polynomial 0x8005, most significant bit first, not reflected,
// starting from 0xFFFF. `crc` is the CRC of the bytes before these, to go on from.
std::uint16_t mpegAudioCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

// The check word a protected Layer III frame must carry: the CRC of the header's last two bytes
// and then the side information. `frame` holds at least the header, the check word and the side
// information; empty otherwise, or where it is no Layer III frame.
std::optional<std::uint16_t> layer3FrameCrc(std::span<const std::uint8_t> frame);

// Changes every global gain of the frame at the start of `frame` by `steps[granule]`, the same
// for each channel of a granule so that channels coded together (mid and side, intensity
// stereo) keep their balance. A value pushed past 0 or 255 stops there. A protected frame's
// check word changes by as much as the CRC of its side information does: a right one stays
// right, and one that was wrong stays wrong, so that a decoder that checks it drops the same
// frames as before. Gives how many granule and channel values were stopped short at 0 or 255,
// or empty, with nothing changed, where the frame is no Layer III frame or ends before its side
// information does.
// In MPEG-2 and 2.5 only `steps[0]` counts.
std::optional<int> changeGlobalGains(std::span<std::uint8_t> frame,
                                     const std::array<int, kMaxGranules>& steps);

// Why a run of frames was left unchanged.
enum class GainRefusal {
  kNone,
  kNotAFrame,         // no frame header where a frame should start: junk, a tag, a gap
  kNotLayer3,         // a Layer I or II frame, which has no global gain
  kFreeFormat,        // a frame of free bitrate, whose length its header does not give
  kTruncated,         // the run ends inside a frame
  kStepsNotMatching,  // the list of steps has not one entry for each granule of the run
};

// What changing the gains of a run of frames did.
struct GainChange {
  GainRefusal refusal = GainRefusal::kNone;
  std::size_t refusedAt = 0;  // where the refused frame starts, in bytes (0 for the steps)
  std::size_t frames = 0;     // frames walked
  std::size_t granules = 0;   // granules given a change of other than zero steps
  std::size_t clamped = 0;    // granule and channel values stopped short at 0 or 255
  bool done() const { return refusal == GainRefusal::kNone; }
};

// One granule of a run of frames: the frame's index in the run, the granule's in its frame, and
// the granule's in the run (times 576, where its samples start in the run's), and how many
// granules the run holds.
struct GranulePlace {
  std::size_t frame = 0;
  int granule = 0;
  std::size_t index = 0;
  std::size_t count = 0;
};

using GranuleSteps = std::function<int(const GranulePlace&)>;

// Changes the global gains of `frames`, consecutive whole Layer III frames from its first byte to
// its last, by the steps `stepsOf` gives for each granule; see changeGlobalGains. The whole run
// is checked first: where any frame is no Layer III frame of fixed bitrate, or the run ends
// inside one, nothing changes and the result says which frame and why.
// The run must not hold an Info/Xing header frame, which the walk takes for an audio frame like
// any other: its side information is zeros by which decoders know it. Its LAME tag's CRC of the
// audio frames no longer matches them once their gains change, and its ReplayGain fields no
// longer describe them; writing the tag anew (rewriteInfoFrame) is the caller's.
GainChange changeRunGains(std::span<std::uint8_t> frames, const GranuleSteps& stepsOf);
// The same with the steps listed, one for each granule of the run in order.
GainChange changeRunGains(std::span<std::uint8_t> frames, std::span<const int> steps);
// The same by `steps` for every granule.
GainChange changeRunGains(std::span<std::uint8_t> frames, int steps);

}  // namespace velkaro
