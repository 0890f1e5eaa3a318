// Peak resident memory of cutting one long song with the real meter and file system: the song is
// a small CBR song's frames repeated to 100 MB and to 1 GB. Prints, for each size, how far the
// process's peak (VmHWM) rose during the measure and the cut above what it was before; asserts
// nothing.
//
//   memory_bench [sizes in MB...]   (default: 100 1000)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/song_meter.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/songs.h"
#include "tests/support/test_files.h"
#include "core/song_cut.h"

namespace fs = std::filesystem;
using namespace velkaro;

namespace {

// The peak resident set of this process so far, in kB.
long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Lowers the recorded peak to the present resident set, so each size is measured on its own.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizesMb;
  for (int i = 1; i < argc; ++i) sizesMb.push_back(std::atol(argv[i]));
  if (sizesMb.empty()) sizesMb = {100, 1000};

  const TempDir root;
  const fs::path small = test_support::encodeSong(root.path(), 10, "-t", "small.mp3");
  std::ifstream in(small, std::ios::binary);
  const std::vector<char> frames((std::istreambuf_iterator<char>(in)), {});

  PosixFileSystem files;
  Mp3SongMeter meter(files);
  for (const long mb : sizesMb) {
    const fs::path song = fs::path(root.path()) / ("long-" + std::to_string(mb) + ".mp3");
    {
      std::ofstream out(song, std::ios::binary);
      for (long long written = 0; written < mb * 1'000'000LL; written += frames.size()) {
        out.write(frames.data(), static_cast<std::streamsize>(frames.size()));
      }
    }
    resetPeak();
    const long before = peakKb();
    const SongMeasure measured = meter.measure(song.string());
    const CutPlan plan = planCut(measured, readTrimSeconds("60", "60"), files, song.string());
    const bool saved = writeCut(files, song.string(), plan,
                                (fs::path(root.path()) / "cut.mp3").string()) == FileError::None;
    const long after = peakKb();
    std::printf(
        "%5ld MB song (%d:%02d): saved %s, %lld bytes; peak resident before %ld kB, "
        "during %ld kB, rise %.1f MB\n",
        mb, measured.lengthMs / 60000, measured.lengthMs / 1000 % 60, saved ? "yes" : "NO",
        static_cast<long long>(plan.outputSize()), before, after, (after - before) / 1024.0);
    fs::remove(song);
    fs::remove(fs::path(root.path()) / "cut.mp3");
  }
  return 0;
}
