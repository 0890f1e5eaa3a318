#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velkaro {

// The playing time of an MPEG audio file in milliseconds, from its Info/Xing header or, where
// there is none, from a scan of its frame headers. Empty when the file cannot be read or is not
// MPEG audio. Reads no more of the file than that takes; builds no playback pipeline.
std::optional<std::int32_t> readPlayingTimeMs(const std::string& path);

}  // namespace velkaro
