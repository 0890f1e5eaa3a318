#pragma once

#include <memory>
#include <string>

#include "platform/ports/song_meter.h"

namespace velkaro {

// Measures a song with libmpg123. An Info/Xing header gives the playing time at once when it
// agrees with the audio bytes the file really holds; otherwise every frame is counted, from the
// frame headers alone where that gives libmpg123's count. The file is opened once per measure
// and never played.
class Mpg123SongMeter : public SongMeter {
 public:
  enum class Counting {
    // Frames are counted from their headers where the stream is a clean chain of frames, which
    // reads a song many times faster than libmpg123 can, with the same count; libmpg123 counts
    // the rest.
    HeadersFirst,
    // libmpg123 counts every stream: the measure the header walk is held against.
    Libmpg123Only,
  };

  explicit Mpg123SongMeter(Counting counting = Counting::HeadersFirst);
  ~Mpg123SongMeter() override;
  Mpg123SongMeter(const Mpg123SongMeter&) = delete;
  Mpg123SongMeter& operator=(const Mpg123SongMeter&) = delete;

  SongMeasure measure(const std::string& path) override;

  struct Impl;

 private:
  Counting m_counting;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velkaro
