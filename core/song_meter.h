#pragma once

#include "core/song_measure.h"
#include "platform/ports/file_system.h"

namespace velkaro {

// Measures a song by walking its frames, the same on every platform: the playing time is that of
// the frames a decoder plays, and what it learns of the frames and tags is kept for the cut.
// The song is read through the file system, never played.
class Mp3SongMeter final : public SongMeter {
 public:
  explicit Mp3SongMeter(FileSystem& files) : m_files(files) {}
  SongMeasure measure(const std::string& path) override;
  bool usableFromManyThreads() const override { return m_files.usableFromManyThreads(); }

 private:
  FileSystem& m_files;
};

}  // namespace velkaro
