#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velkaro {

// The structure of an MP3 file as far as a cut needs it (its frames, its Info header, its tags);
// what it holds is the business of the cut, which lays out an output from it.
struct SongLayout;
class ReadableFile;

enum class SongKind {
  Mp3,
  CannotRead,  // missing, a folder, not readable
  NotMp3,      // readable, but no MPEG audio in it (an empty file included)
};

// A song as it is on disk at the moment it was measured.
struct SongMeasure {
  SongKind kind = SongKind::CannotRead;
  // The playing time; 0 unless kind is Mp3.
  std::int32_t lengthMs = 0;
  std::int64_t fileSize = 0;
  // The audio lies in [audioBegin, audioEnd): leading ID3v2 tags come before it, trailing
  // ID3v1/APE/Lyrics tags after it. Without tags it is the whole file.
  std::int64_t audioBegin = 0;
  std::int64_t audioEnd = 0;
  // What the meter learned of the song's frames and tags; absent where it learned nothing (a
  // song that is no MP3, a meter that only knows lengths).
  std::shared_ptr<const SongLayout> layout;
  // The song, held open from measuring until its cut is written: the cut reads it through this
  // handle, and a song that changes meanwhile is caught. Absent where the meter holds none.
  std::shared_ptr<ReadableFile> file;
};

// The playing time of a song file, without playing it and without touching the player. The
// window, the folder batch and velkaro-trim measure through it: the program's meter is
// Mp3SongMeter (core/song_meter.h), their tests' meters are fakes.
class SongMeter {
 public:
  virtual ~SongMeter() = default;
  virtual SongMeasure measure(const std::string& path) = 0;
  // Whether measure() may run on several threads at once, beside writes through the file system
  // it reads from.
  virtual bool usableFromManyThreads() const { return false; }
};

}  // namespace velkaro
