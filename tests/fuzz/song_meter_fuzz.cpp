// Measures arbitrary bytes as a song file with the real meter (libmpg123 behind it). The input
// is written to one temporary file, rewritten for every run.
//
// Whatever the bytes, the measure must describe the file: its size, an audio region within it,
// no playing time unless it is MP3, and never a playing time longer than the audio bytes can
// carry. The lowest bitrate MPEG audio has is 8 kbit/s, one byte per millisecond, so a region
// of n bytes plays at most n ms, plus two of the longest frames (144 ms each) for a frame cut
// through at either end. The same file measured again must give the same measure.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/media/mpg123_song_meter.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::int64_t kLongestFrameMs = 144;

const std::string& songPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/velkaro-fuzz-XXXXXX.mp3";
    const int fd = ::mkstemps(pattern.data(), 4);
    FUZZ_REQUIRE(fd >= 0);
    ::close(fd);
    // Removed when the fuzzer exits normally; a crash leaves it in the temporary folder.
    static const std::string removed = pattern;
    std::atexit([] { ::unlink(removed.c_str()); });
    return pattern;
  }();
  return path;
}

void writeSong(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(songPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  FUZZ_REQUIRE(fd >= 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    FUZZ_REQUIRE(n > 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

bool same(const velkaro::SongMeasure& a, const velkaro::SongMeasure& b) {
  return a.kind == b.kind && a.lengthMs == b.lengthMs && a.fileSize == b.fileSize &&
         a.audioBegin == b.audioBegin && a.audioEnd == b.audioEnd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velkaro::Mpg123SongMeter meter;
  writeSong(data, size);
  const velkaro::SongMeasure song = meter.measure(songPath());

  FUZZ_REQUIRE(song.kind == velkaro::SongKind::Mp3 || song.kind == velkaro::SongKind::NotMp3);
  FUZZ_REQUIRE(song.fileSize == static_cast<std::int64_t>(size));
  FUZZ_REQUIRE(0 <= song.audioBegin && song.audioBegin <= song.audioEnd &&
               song.audioEnd <= song.fileSize);
  FUZZ_REQUIRE(song.lengthMs >= 0);
  if (song.kind == velkaro::SongKind::Mp3) {
    FUZZ_REQUIRE(song.lengthMs <= song.audioEnd - song.audioBegin + 2 * kLongestFrameMs);
  } else {
    FUZZ_REQUIRE(song.lengthMs == 0);
  }
  FUZZ_REQUIRE(same(meter.measure(songPath()), song));
  return 0;
}
