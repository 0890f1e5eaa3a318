#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cut_options.h"
#include "core/folder_batch.h"
#include "core/song_split.h"

namespace velkaro {

// The gain a folder's songs got as an album.
struct AlbumGain {
  std::optional<double> lufs;
  LoudnessSteps steps;
};

// The result of a song in the JSON output: a stable English keyword.
std::string_view resultKeyword(CutProblem problem, bool dryRun);

// A playing time as the listing shows it: "02:05  125999 ms".
std::string lengthText(std::int32_t lengthMs);

// One song's line of the listing or of the JSON output.
std::string songRecord(const SongOutcome& song, bool dryRun, bool json, const TrimSeconds& seconds,
                       const AlbumGain* album = nullptr);

// One part of a split, as a line of the listing or a JSON object.
std::string partRecord(const std::string& source, const SongSplit& split, std::size_t index,
                       bool dryRun, bool json);

}  // namespace velkaro
