// Runs the folder batch through the real handler, media player and file system over a generated
// folder of songs, and times it against copying the same files into another folder in the same
// run. Whole-process benchmark: prints its figures, asserts nothing.
//
//   batch_bench [songs=200] [seconds-per-song=60] [rounds=5]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/gst_media_player.h"
#include "platform/posix/posix_file_system.h"
#include "ui/program.h"
#include "ui/main_window_layout.h"

namespace fs = std::filesystem;
using namespace velkaro;

namespace {

class HeadlessControls : public Controls {
 public:
  std::string text(std::string_view control) const override {
    if (control == control::kPathField) return path;
    if (control == control::kHeadField) return "1.5";
    if (control == control::kTailField) return "2.5";
    return {};
  }
  void setText(std::string_view, std::string_view) override {}
  void setEnabled(std::string_view, bool) override {}
  void repaint(std::string_view) override {}
  std::string path;
};

class NoDialog : public FileDialog {
 public:
  void setType(DialogType) override {}
  bool show() override { return false; }
  std::string fileName() const override { return {}; }
};

class UnexpectedMessages : public MessageBox {
 public:
  void show(std::string_view text, MessageIcon, std::string_view) override {
    std::fprintf(stderr, "unexpected message: %.*s\n", int(text.size()), text.data());
  }
};

class NoProcess : public Process {
 public:
  void registerCleanup(std::function<void()>) override {}
  void exit(int code) override { std::exit(code); }
};

// A tone of the given length as 16-bit stereo PCM at 44.1 kHz, encoded by lame.
fs::path encodeSong(const fs::path& dir, int seconds, const char* lameFlags, const char* name) {
  const fs::path pcm = dir / "tone.raw";
  {
    std::ofstream out(pcm, std::ios::binary);
    std::vector<std::int16_t> frame(2);
    for (long i = 0; i < 44100L * seconds; ++i) {
      const auto v = static_cast<std::int16_t>(8000.0 * ((i % 100) / 50.0 - 1.0));
      frame[0] = frame[1] = v;
      out.write(reinterpret_cast<const char*>(frame.data()), 4);
    }
  }
  const fs::path mp3 = dir / name;
  const std::string cmd = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 " +
                          std::string(lameFlags) + " '" + pcm.string() + "' '" + mp3.string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "lame failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  fs::remove(pcm);
  return mp3;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Copying with plain reads and writes: each file read whole, then written whole.
double copyFolder(const fs::path& from, const fs::path& to) {
  const auto start = std::chrono::steady_clock::now();
  fs::create_directory(to);
  std::vector<char> buffer;
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    buffer.resize(entry.file_size());
    std::FILE* in = std::fopen(entry.path().c_str(), "rb");
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    std::fclose(in);
    std::FILE* out = std::fopen((to / entry.path().filename()).c_str(), "wb");
    std::fwrite(buffer.data(), 1, got, out);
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

  GstMediaPlayer player;
  PosixFileSystem files;
  NoDialog dialog;
  UnexpectedMessages messages;
  NoProcess process;
  HeadlessControls controls;
  Program program({player, files, dialog, messages, process});
  program.attach(controls);
  controls.path = (folder / "歌曲 000.mp3").string();
  player.open(controls.path);

  // Each measurement starts with nothing left to write back from the one before. The median of
  // the rounds is reported.
  std::vector<double> batch, copy, kernelCopy;
  for (int r = 0; r < rounds; ++r) {
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    program.cutFolder();
    batch.push_back(secondsSince(start));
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

  char tmpl[] = "/tmp/velkaro-batch-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path root = tmpl;
  const fs::path withInfo = encodeSong(root, seconds, "", "info.mp3");
  const fs::path withoutInfo = encodeSong(root, seconds, "-t", "noinfo.mp3");

  runRounds("info", root, withInfo, songs, rounds);
  runRounds("no-info", root, withoutInfo, songs, rounds);
  fs::remove_all(root);
  return 0;
}
