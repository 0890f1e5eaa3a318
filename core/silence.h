#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/trim_seconds.h"
#include "mp3/audio_region.h"

namespace velkaro {

struct SongLayout;

// The quietest and loudest thresholds a user may set, in dB below full scale.
inline constexpr double kQuietestThresholdDb = -120.0;
inline constexpr double kLoudestThresholdDb = 0.0;

// Where the audio starts, searched from one end of a song inward.
struct AudioEdge {
  // How many samples from that end the first sample of audio lies; empty where every sample
  // searched is silence.
  std::optional<std::int64_t> at;
  // Samples quieter than this level, in dB below full scale, are silence.
  double thresholdDb = 0;
  // The level of the noise floor found at that end, in dB below full scale; empty where the end
  // has none (digital silence, or no steady quiet noise before the audio).
  std::optional<double> floorDb;
  // Where not 0, the threshold applies to what the end holds above this frequency: there a floor
  // that rumbles lies far below the music.
  int measuredAboveHz = 0;
};

// Finds the first sample of audio in `magnitudes`: each sample's largest magnitude over its
// channels (full scale 1.0), in order from the song's end inward. `belowDb` is the user's
// threshold; without it the threshold comes from the noise floor the song has at that end.
AudioEdge findAudioEdge(std::span<const float> magnitudes, int sampleRate,
                        std::optional<double> belowDb);

// The silence at the two ends of a song, on its timeline as gapless players play it.
struct SilenceEnds {
  // Every sample searched is silence.
  bool allSilence = false;
  // Samples of silence before the first sample of audio, and after the last.
  std::int64_t head = 0;
  std::int64_t tail = 0;
  // What each end was judged by (`at` aside).
  AudioEdge headEdge;
  AudioEdge tailEdge;
};

// Decodes a song from its ends inward, only as far as its audio, and finds the silence there.
// Empty where the song has no timeline a cut to the sample keeps (no Layer III stream of one
// format), or where reading or decoding it fails (`readFailed` is then set on a failed read).
std::optional<SilenceEnds> findSilence(const SongLayout& song, const ReadAt& readAt,
                                       const SilenceTrim& search, bool& readFailed);

}  // namespace velkaro
