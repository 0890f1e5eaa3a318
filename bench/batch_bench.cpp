// Runs the folder batch with the real song meter and file system over a generated folder of
// songs, and times it against copying the same files, in the same run. Whole-process benchmark:
// prints its figures, asserts nothing.
//
//   batch_bench [songs=200] [seconds-per-song=60] [rounds=5]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/mpg123_song_meter.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/songs.h"
#include "tests/support/test_files.h"
#include "ui/folder_batch.h"

namespace fs = std::filesystem;
using namespace velkaro;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Copying with plain reads and writes through one buffer.
double copyFolder(const fs::path& from, const fs::path& to) {
  const auto start = std::chrono::steady_clock::now();
  fs::create_directory(to);
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    std::FILE* in = std::fopen(entry.path().c_str(), "rb");
    std::FILE* out = std::fopen((to / entry.path().filename()).c_str(), "wb");
    if (in == nullptr || out == nullptr) {
      std::fprintf(stderr, "cannot copy %s\n", entry.path().c_str());
      std::exit(1);
    }
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
      std::fwrite(buffer.data(), 1, got, out);
    }
    std::fclose(in);
    std::fclose(out);
  }
  return secondsSince(start);
}

// Copying as cp does, inside the kernel.
double kernelCopyFolder(const fs::path& from, const fs::path& to) {
  const auto start = std::chrono::steady_clock::now();
  fs::create_directory(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
  return secondsSince(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void runRounds(const char* label, const fs::path& root, const fs::path& source, int songs,
               int rounds) {
  const fs::path folder = root / label;
  fs::create_directories(folder);
  for (int i = 0; i < songs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "歌曲 %03d.mp3", i);
    fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing);
  }
  const auto bytes = fs::file_size(source) * songs;

  Mpg123SongMeter meter;
  PosixFileSystem files;
  BatchObserver quiet;
  BatchJob job;
  job.folder = folder.string() + "/";
  job.outputFolder = job.folder + std::string(kOutputFolderName) + "/";
  job.seconds = {"1.5", "2.5"};

  // Each measurement starts with nothing left to write back from the one before. The median of
  // the rounds is reported.
  std::vector<double> batch, copy, kernelCopy;
  for (int r = 0; r < rounds; ++r) {
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    const BatchSummary summary = runFolderBatch(meter, files, job, quiet);
    batch.push_back(secondsSince(start));
    if (summary.written != static_cast<std::size_t>(songs)) {
      std::fprintf(stderr, "%s: only %zu of %d songs written\n", label, summary.written, songs);
      std::exit(1);
    }
    ::sync();
    copy.push_back(copyFolder(folder, root / (std::string(label) + "-copy")));
    ::sync();
    kernelCopy.push_back(kernelCopyFolder(folder, root / (std::string(label) + "-cp")));
  }
  const double seconds[3] = {median(batch), median(copy), median(kernelCopy)};
  const double mb = bytes / 1e6;
  std::printf(
      "%-8s %d songs, %.1f MB: batch %.3f s (%.0f MB/s), read+write copy %.3f s, kernel copy "
      "%.3f s; batch / read+write copy %.2f, batch / kernel copy %.2f\n",
      label, songs, mb, seconds[0], mb / seconds[0], seconds[1], seconds[2],
      seconds[0] / seconds[1], seconds[0] / seconds[2]);
}

}  // namespace

int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::atoi(argv[1]) : 200;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

  const TempDir root;
  const fs::path withInfo = test_support::encodeSong(root.path(), seconds, "", "info.mp3");
  const fs::path withoutInfo = test_support::encodeSong(root.path(), seconds, "-t", "noinfo.mp3");

  runRounds("info", root.path(), withInfo, songs, rounds);
  runRounds("no-info", root.path(), withoutInfo, songs, rounds);
  return 0;
}
