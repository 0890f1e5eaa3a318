#pragma once

#include <string>

#include "platform/ports/song_meter.h"

namespace velkaro {

// The playing time as MCI's MPEGVideo device reports it, so the cut bytes match what the user
// hears in preview. The song is opened under an alias of its own and closed again, so the
// player's song is left alone.
class MciSongMeter final : public SongMeter {
 public:
  MciSongMeter();
  SongMeasure measure(const std::string& path) override;

 private:
  std::wstring m_alias;
};

}  // namespace velkaro
