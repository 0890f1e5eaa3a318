// Runs the folder batch with the real song meter and file system over a generated folder of
// songs, and times it against copying the same files, in the same run. Whole-process benchmark:
// prints its figures, asserts nothing.
//
// Replacing earlier outputs, the batch keeps a promise a plain copy does not: after a power cut
// every output is its old file or the whole new one, so the new ones reach the disk before they
// take the old ones' places. The fair anchor for it is a copy made as durable: the kernel copy and
// one sync, timed together. Both anchors are reported.
//
//   batch_bench [songs=200] [seconds-per-song=60] [rounds=7]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/folder_batch.h"
#include "core/song_meter.h"
#include "core/texts.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/songs.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace velkaro;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time of this process so far, in user space and in the kernel on its behalf: on a
// machine shared with other work it varies less than the time on the clock.
double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

template <class Work>
Timing timed(Work&& work) {
  const double cpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  return {secondsSince(start), cpuSeconds() - cpu};
}

// Copying with plain reads and writes through one buffer.
void copyFolder(const fs::path& from, const fs::path& to) {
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
}

// Copying as cp does, inside the kernel.
void kernelCopyFolder(const fs::path& from, const fs::path& to) {
  fs::create_directory(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Where the batch and the copies write. Replacing the files of the round before is a batch run
// again over the same folder; on this machine it also times the disk's discards of the old
// files' blocks, the same for the batch and the copies but varying tenfold from one file to the
// next. Writing into folders that are not there yet, as a folder's first batch does, leaves
// only the work of the batch and the copies.
enum class Outputs { ReplaceEarlier, Fresh };

void prepare(const fs::path& outputFolder, Outputs outputs) {
  if (outputs == Outputs::Fresh) fs::remove_all(outputFolder);
  // Each measurement starts with nothing left to write back from the one before.
  ::sync();
}

struct Figures {
  std::vector<double> batch, copy, kernelCopy;  // wall seconds per round
  std::vector<double> durableCopy;              // the kernel copy and one sync
  std::vector<double> batchCpu, kernelCopyCpu;  // processor seconds per round
  std::vector<double> ratio, cpuRatio;          // batch / kernel copy, within each round
  std::vector<double> durableRatio;             // batch / durable copy, within each round

  // The median of the rounds, and the fastest round of each: the one other work on the machine
  // disturbed least.
  void report(const char* outputs, double megabytes) const {
    const double b = median(batch);
    const double fastestBatch = *std::min_element(batch.begin(), batch.end());
    const double fastestCopy = *std::min_element(kernelCopy.begin(), kernelCopy.end());
    std::printf(
        "  %s: batch %.3f s (%.0f MB/s), read+write copy %.3f s, kernel copy %.3f s\n"
        "    batch / kernel copy %.2f (rounds %.2f to %.2f); fastest rounds %.3f s / %.3f s = "
        "%.2f; processor time %.3f s / %.3f s = %.2f\n",
        outputs, b, megabytes / b, median(copy), median(kernelCopy), median(ratio),
        *std::min_element(ratio.begin(), ratio.end()),
        *std::max_element(ratio.begin(), ratio.end()), fastestBatch, fastestCopy,
        fastestBatch / fastestCopy, median(batchCpu), median(kernelCopyCpu), median(cpuRatio));
    std::printf(
        "    durable copy (kernel copy + sync) %.3f s; batch / durable copy %.2f (rounds %.2f "
        "to %.2f)\n",
        median(durableCopy), median(durableRatio),
        *std::min_element(durableRatio.begin(), durableRatio.end()),
        *std::max_element(durableRatio.begin(), durableRatio.end()));
  }
};

// One kind of song folder: its songs, the batch over them, and what it measured.
struct Case {
  const char* label;
  fs::path folder;
  double megabytes;
  PosixFileSystem reader;
  Mp3SongMeter meter{reader};
  BatchJob job;
  Figures replacing, fresh;

  Case(const char* name, const fs::path& songFolder, const fs::path& source, int songs)
      : label(name),
        folder(songFolder),
        megabytes(static_cast<double>(fs::file_size(source)) * songs / 1e6) {
    fs::create_directories(folder);
    for (int i = 0; i < songs; ++i) {
      char song[32];
      std::snprintf(song, sizeof song, "歌曲 %03d.mp3", i);
      fs::copy_file(source, folder / song, fs::copy_options::overwrite_existing);
    }
    job.folder = folder.string() + "/";
    job.outputFolder = job.folder + std::string(text::kOutputFolderName) + "/";
    job.seconds = readTrimSeconds("1.5", "2.5");
  }

  // A round not `recorded` only leaves the files a round replaces and warms the caches.
  void runRound(FileSystem& files, int songs, Outputs outputs, bool recorded) {
    BatchObserver quiet;
    BatchSummary summary;
    const fs::path copyFolderPath = folder.string() + "-copy";
    const fs::path kernelCopyFolderPath = folder.string() + "-cp";
    prepare(job.outputFolder, outputs);
    const Timing b = timed([&] { summary = runFolderBatch(meter, files, job, quiet); });
    if (summary.written != static_cast<std::size_t>(songs)) {
      std::fprintf(stderr, "%s: only %zu of %d songs written\n", label, summary.written, songs);
      std::exit(1);
    }
    prepare(copyFolderPath, outputs);
    const Timing c = timed([&] { copyFolder(folder, copyFolderPath); });
    prepare(kernelCopyFolderPath, outputs);
    const Timing k = timed([&] { kernelCopyFolder(folder, kernelCopyFolderPath); });
    const fs::path durableFolderPath = folder.string() + "-durable";
    prepare(durableFolderPath, outputs);
    const Timing d = timed([&] {
      kernelCopyFolder(folder, durableFolderPath);
      ::sync();
    });
    if (!recorded) return;
    Figures& f = outputs == Outputs::Fresh ? fresh : replacing;
    f.batch.push_back(b.wall);
    f.copy.push_back(c.wall);
    f.kernelCopy.push_back(k.wall);
    f.batchCpu.push_back(b.cpu);
    f.kernelCopyCpu.push_back(k.cpu);
    f.durableCopy.push_back(d.wall);
    f.durableRatio.push_back(b.wall / d.wall);
    f.ratio.push_back(b.wall / k.wall);
    f.cpuRatio.push_back(b.cpu / k.cpu);
  }

  void report() const {
    std::printf("%s, %.1f MB\n", label, megabytes);
    replacing.report("replacing the files of the round before", megabytes);
    fresh.report("into new folders", megabytes);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::atoi(argv[1]) : 200;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;

  const TempDir root;
  const fs::path withInfo = test_support::encodeSong(root.path(), seconds, "", "info.mp3");
  const fs::path withoutInfo = test_support::encodeSong(root.path(), seconds, "-t", "noinfo.mp3");

  const fs::path folder = root.path();
  Case cases[] = {
      {"with Info headers", folder / "info", withInfo, songs},
      {"without Info headers", folder / "no-info", withoutInfo, songs},
  };
  // Each round runs every case, and each batch is set against the kernel copy of the same round:
  // work that other processes put on the machine weighs on both alike. The median of the rounds
  // is reported.
  PosixFileSystem files;
  for (int r = -1; r < rounds; ++r) {
    for (const Outputs outputs : {Outputs::ReplaceEarlier, Outputs::Fresh}) {
      for (Case& c : cases) c.runRound(files, songs, outputs, r >= 0);
    }
  }
  std::printf("%d songs of %d s, %d rounds\n", songs, seconds, rounds);
  for (const Case& c : cases) c.report();
  return 0;
}
