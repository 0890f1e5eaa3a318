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
std::optional<LevelChanged> changeLevel(CutLayout& layout, int tagSteps,
                                        const GranuleSteps& stepsOf, const ReadAt& readAt,
                                        bool& readFailed);

}  // namespace velkaro
