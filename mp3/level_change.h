#pragma once

#include <cstddef>
#include <optional>

#include "mp3/audio_region.h"
#include "mp3/cut_layout.h"
#include "mp3/side_info.h"

namespace velkaro {

// What a change of level did to a cut's output.
struct LevelChanged {
  std::size_t granules = 0;  // granules whose global gain moved
  std::size_t clamped = 0;   // granule and channel values stopped at 0 or 255
};

// Changes the level of the audio frames a cut's output copies from the song, granule by granule
// as `stepsOf` says, without touching any other bit of the audio: those frames then come from
// memory rather than from the song. The header frame's LAME tag names the new CRC of the music
// and adds `tagSteps` to its "MP3 Gain" field. The frames made for the output (the header
// frame, a silent frame) play nothing and stay as they are. Empty where the output holds no
// Layer III frames to change or a frame refuses the change (a free-format one), and where
// reading fails (`readFailed` is then set); the layout is then as it was.
// Fades at an output's ends, linear in amplitude as audio editors make them: over so many seconds
// from its first played sample up to full level, and over so many to its last down to nothing.
struct Fades {
  double inSeconds = 0;
  double outSeconds = 0;
  bool any() const { return inSeconds > 0 || outSeconds > 0; }
  bool operator==(const Fades&) const = default;
};

// The steps a fade of `length` seconds takes `seconds` from its silent end: the step nearest
// 20·log10(seconds / length) dB; none from `length` on, and kQuietestSteps at or before the
// silent end itself. The steps of a fade fall to -254 at most short of that, so that the
// quietest granules of a long fade are still told from those made silent.
int fadeSteps(double seconds, double length);

// The output's sample rate and samples per frame, for placing fades on its granules.
struct OutputTiming {
  int sampleRate = 0;
  int samplesPerFrame = 0;
};

// The steps of each granule of a cut's output: `steps` for every one, and a fade's steps added
// where a fade lies. A granule's place in time is its centre, counted in the samples a player
// plays of the output: from the first played sample (after the delay and the decoder's own
// delay where the output names them) to the last (before the padding). The frames the output
// copies follow the frames made for it, which play nothing but a silent frame's silence.
GranuleSteps outputSteps(const CutLayout& layout, const OutputTiming& timing, int steps,
                         const Fades& fades);

std::optional<LevelChanged> changeLevel(CutLayout& layout, int tagSteps,
                                        const GranuleSteps& stepsOf, const ReadAt& readAt,
                                        bool& readFailed);

}  // namespace velkaro
