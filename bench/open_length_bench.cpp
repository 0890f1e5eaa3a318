// What the folder batch pays per file to learn its playing time, for a 5 MB song with and
// without an Info header, and with one that no longer holds (the song's last tenth cut away),
// against reading the same file whole.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "core/song_meter.h"
#include "platform/posix/posix_file_system.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
// At 128 kbit/s this is a little over 5 MB.
constexpr int kSeconds = 330;

// Reads the file at `path` whole through its size from fstat; a failed open or fstat gives an
// empty vector, and a read error or early end keeps only the bytes read so far.
std::vector<char> readWhole(const std::string& path) {
  std::vector<char> data;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    data.resize(done);
  }
  ::close(fd);
  return data;
}

// Wraps `s` in single quotes for the shell; each quote inside closes the quoting, adds an escaped
// quote and reopens it, so "it's" becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Encodes a tone with some noise with lame, then derives the headerless twin by dropping the
// first frame, which is the Info header. Returns false when lame is missing or fails.
bool makeSongs(const fs::path& dir, std::string& withInfo, std::string& withoutInfo,
               std::string& tailCut) {
  const std::string raw = (dir / "song.raw").string();
  {
    std::ofstream out(raw, std::ios::binary);
    std::uint32_t seed = 1;
    // One 16-bit mono sample per step, little-endian, as the lame command below declares: an
    // 8000-amplitude 440 Hz tone plus noise from ten bits of the running seed, centred by
    // subtracting 512, so samples stay within about ±8512 and never overflow int16.
    for (int i = 0; i < kRate * kSeconds; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double tone = 8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / kRate);
      const auto sample = static_cast<std::int16_t>(tone + static_cast<int>(seed >> 22) - 512);
      out.put(static_cast<char>(sample & 0xFF));
      out.put(static_cast<char>((sample >> 8) & 0xFF));
    }
  }
  withInfo = (dir / "with_info.mp3").string();
  withoutInfo = (dir / "without_info.mp3").string();
  const std::string command =
      "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m m -b 128 -q 9 " +
      shellQuoted(raw) + " " + shellQuoted(withInfo) + " 2>/dev/null";
  // A nonzero status covers both a missing lame and a failed encode; the raw samples are kept in
  // that case and go with the folder at the end of main.
  if (std::system(command.c_str()) != 0) return false;
  fs::remove(raw);

  const std::vector<char> song = readWhole(withInfo);
  // The header's third byte is read below, so shorter output cannot be split.
  if (song.size() < 4) return false;
  const auto b2 = static_cast<unsigned char>(song[2]);
  static constexpr int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  // The first frame's length: 144 × bitrate × 1000 / sample rate plus the padding bit, with the
  // bitrate looked up from the byte's top four bits; at 128 kbit/s this is 144 × 128000 / 44100 =
  // 417, or 418 with padding.
  const std::size_t infoFrame = 144 * kKbps[b2 >> 4] * 1000 / kRate + ((b2 >> 1) & 1);
  tailCut = (dir / "tail_cut.mp3").string();
  std::ofstream cut(tailCut, std::ios::binary);
  // Keeps the first nine tenths of the bytes, Info header included, so the header describes more
  // than the file now holds.
  cut.write(song.data(), static_cast<std::streamsize>(song.size() - song.size() / 10));
  std::ofstream out(withoutInfo, std::ios::binary);
  out.write(song.data() + infoFrame, static_cast<std::streamsize>(song.size() - infoFrame));
  return static_cast<bool>(out) && static_cast<bool>(cut);
}

void openAndLength(benchmark::State& state, const std::string& path) {
  velkaro::PosixFileSystem files;
  velkaro::Mp3SongMeter meter(files);
  std::int32_t length = 0;
  // Each iteration measures the file afresh; a result other than MP3 stops this benchmark with an
  // error instead of timing a failed measure.
  for (auto _ : state) {
    const velkaro::SongMeasure song = meter.measure(path);
    if (song.kind != velkaro::SongKind::Mp3) {
      state.SkipWithError("not measured as an MP3");
      return;
    }
    length = song.lengthMs;
    benchmark::DoNotOptimize(length);
  }
  // The last measured length and the file size in MiB appear beside the timings, so the three
  // cases can be compared.
  state.counters["length_ms"] = length;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
}

void readWholeFile(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::vector<char> data = readWhole(path);
    benchmark::DoNotOptimize(data.data());
  }
  // Bytes per iteration times iterations lets the library report read throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(path)));
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argc and argv before anything else reads them.
  benchmark::Initialize(&argc, argv);
  std::string pattern = (fs::temp_directory_path() / "velkaro_bench_XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so the string's own buffer is passed.
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  std::string withInfo;
  std::string withoutInfo;
  std::string tailCut;
  int rc = 0;
  if (makeSongs(dir, withInfo, withoutInfo, tailCut)) {
    benchmark::RegisterBenchmark("open_length/with_info", openAndLength, withInfo);
    benchmark::RegisterBenchmark("open_length/without_info", openAndLength, withoutInfo);
    benchmark::RegisterBenchmark("open_length/info_that_no_longer_holds", openAndLength, tailCut);
    benchmark::RegisterBenchmark("read_whole/with_info", readWholeFile, withInfo);
    benchmark::RegisterBenchmark("read_whole/without_info", readWholeFile, withoutInfo);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } else {
    std::fprintf(stderr, "could not make the test songs (is lame installed?)\n");
    rc = 1;
  }
  std::error_code ignored;
  // Cleanup runs on success and failure alike; the error_code overload keeps a failed removal from
  // throwing.
  fs::remove_all(dir, ignored);
  return rc;
}
