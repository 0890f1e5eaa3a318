#pragma once

#include <memory>
#include <string>

#include "platform/ports/song_meter.h"

namespace velkaro {

// Measures a song with libmpg123. An Info/Xing header gives the playing time at once when it
// agrees with the audio bytes the file really holds; otherwise every frame is counted. The file
// is opened once per measure and never played.
class Mpg123SongMeter : public SongMeter {
 public:
  Mpg123SongMeter();
  ~Mpg123SongMeter() override;
  Mpg123SongMeter(const Mpg123SongMeter&) = delete;
  Mpg123SongMeter& operator=(const Mpg123SongMeter&) = delete;

  SongMeasure measure(const std::string& path) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velkaro
