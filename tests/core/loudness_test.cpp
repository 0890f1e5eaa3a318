#include "core/loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/song_meter.h"
#include "mp3/cut_layout.h"
#include "tests/support/fakes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// BS.1770's reference tone.
constexpr double kToneHz = 997;

double amplitudeOf(double db) { return std::pow(10.0, db / 20); }

// What BS.1770 gives for a 997 Hz sine whose peak is `db` below full scale, carried by
// `channels` channels (a mono song counts twice, as both speakers play it). The standard sets
// its constant so that such a sine at full scale in one channel reads -3.01 LUFS: its mean square
// is a half, and the K-weighting's gain of +0.69 dB at 997 Hz is what the -0.691 of the formula
// takes away. Each further channel that carries it adds its power.
double sineLufs(double db, int channels) {
  return db + 10 * std::log10(0.5) + 10 * std::log10(channels);
}

// A song lame makes from a sine of BS.1770's tone, or from digital silence. It is coded at the
// highest rates, at which lame keeps a steady tone's level within a hundredth of a dB: at
// 128 kbit/s it drops this tone by 0.4 dB, which is the codec's doing and not the meter's.
struct Tone {
  int rate = 44100;
  bool mono = false;
  double seconds = 3;
  // The peak of the sine in each channel, in dB below full scale; none: silence there.
  std::optional<double> leftDb = -20;
  std::optional<double> rightDb = -20;
  std::vector<std::string> coding{"-b", "320"};  // lame's flags for the bitrate
};

// Writes the tone as a WAVE file of 16-bit samples.
void writeWave(const fs::path& path, const Tone& tone) {
  const auto samples = static_cast<std::uint32_t>(std::llround(tone.seconds * tone.rate));
  const std::uint32_t channels = tone.mono ? 1 : 2;
  std::vector<char> bytes;
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const auto text = [&](const char* four) { bytes.insert(bytes.end(), four, four + 4); };
  const std::uint32_t data = samples * channels * 2;
  text("RIFF");
  put(36 + data, 4);
  text("WAVE");
  text("fmt ");
  put(16, 4);
  put(1, 2);  // integer PCM
  put(channels, 2);
  put(static_cast<std::uint32_t>(tone.rate), 4);
  put(static_cast<std::uint32_t>(tone.rate) * channels * 2, 4);
  put(channels * 2, 2);
  put(16, 2);
  text("data");
  put(data, 4);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double phase = 2 * std::numbers::pi * kToneHz * i / tone.rate;
    for (std::uint32_t c = 0; c < channels; ++c) {
      const std::optional<double>& db = c == 0 ? tone.leftDb : tone.rightDb;
      const double value = db ? amplitudeOf(*db) * std::sin(phase) : 0.0;
      put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))), 2);
    }
  }
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// How a run of lame ended: with this status, or without lame having started at all.
struct LameRun {
  bool started = false;
  int status = 0;
};

#ifdef _WIN32
// Under Wine, lame is the Linux program: Wine starts it through its own call for Unix programs,
// which waits for it to end, and it is handed the files as Unix paths. On Windows itself there
// is no such call, and no lame.
LameRun runLame(const std::vector<std::string>& flags, const fs::path& wave, const fs::path& mp3) {
  using Spawn = long(__cdecl*)(char* const* argv, int wait);
  using UnixName = char*(__cdecl*)(const wchar_t* path);
  const auto spawn = reinterpret_cast<Spawn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!spawn || !unixName) return {};
  const auto unixPath = [&](const fs::path& path) {
    char* name = unixName(path.wstring().c_str());
    std::string result = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return result;
  };
  std::vector<std::string> args{"lame"};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(unixPath(wave));
  args.push_back(unixPath(mp3));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The status of lame once it has ended, or an NTSTATUS (a negative number) where it never
  // started.
  const long status = spawn(argv.data(), 1);
  return {status >= 0, static_cast<int>(status)};
}
#else
LameRun runLame(const std::vector<std::string>& flags, const fs::path& wave, const fs::path& mp3) {
  std::string command = "lame";
  for (const std::string& flag : flags) command += " " + flag;
  command += " '" + wave.string() + "' '" + mp3.string() + "'";
  const int status = std::system(command.c_str());
  // The shell's status for a command it could not find or run.
  if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) >= 126)) return {};
  return {true, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
#endif

// The songs are made with lame, where it runs, in a folder of their own, once each.
class Loudness : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device random;
    s_folder = fs::temp_directory_path() / ("velkaro-loudness-" + std::to_string(random()));
    fs::create_directories(s_folder);
    s_lameRuns = make("digital silence", kSilence);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(s_folder, ignored);
    s_songs.clear();
  }

  void SetUp() override {
    if (!s_lameRuns) GTEST_SKIP() << "lame, which makes the songs, does not run here";
  }

  static inline const Tone kSilence{.leftDb = {}, .rightDb = {}};

  // The song made of `tone`, under a name of its own.
  static const Bytes& song(const std::string& name, const Tone& tone) {
    if (!s_songs.contains(name)) make(name, tone);
    return s_songs[name];
  }

  // Whether lame started; a song it started on but failed to make fails the test.
  static bool make(const std::string& name, const Tone& tone) {
    // Files named by number: the names say what the songs are, in any characters.
    const std::string file = "song" + std::to_string(s_songs.size());
    const fs::path wave = s_folder / (file + ".wav");
    const fs::path mp3 = s_folder / (file + ".mp3");
    writeWave(wave, tone);
    std::vector<std::string> flags{"--quiet", "--resample", tone.rate == 22050 ? "22.05" : "44.1",
                                   "-m", tone.mono ? "m" : "s"};
    flags.insert(flags.end(), tone.coding.begin(), tone.coding.end());
    const LameRun run = runLame(flags, wave, mp3);
    EXPECT_TRUE(!run.started || run.status == 0) << "lame failed on " << name;
    std::ifstream in(mp3, std::ios::binary);
    s_songs[name] = Bytes(std::istreambuf_iterator<char>(in), {});
    return run.started;
  }

  // The song measured as the program measures it: by the meter, then decoded.
  static std::optional<SongLoudness> measure(const Bytes& bytes) {
    fake::FakeFileSystem files;
    files.files["/m/song.mp3"] = bytes;
    Mp3SongMeter meter(files);
    return measureLoudness(meter.measure("/m/song.mp3"), files, "/m/song.mp3");
  }

  static inline fs::path s_folder;
  static inline std::map<std::string, Bytes> s_songs;
  static inline bool s_lameRuns = false;
};

// The measured loudness of a sine is what BS.1770 says it is, within the 0.1 LU either way that
// EBU Tech 3341 allows a meter on its test signals. The songs' coding moves the level by less
// than a hundredth of a dB (see Tone); the K-weighting as libebur128 makes it for 22.05 kHz reads
// this tone 0.03 dB louder than at 44.1 kHz. The peak is the sine's: at 22.05 kHz the codec's
// noise rides on the crest by up to 0.2 dB, hence 0.25 dB (the samples themselves come within a
// hundredth of a dB of the crest of a 997 Hz sine in three seconds).
TEST_F(Loudness, ASineReadsAsBS1770Says) {
  const struct {
    const char* what;
    Tone tone;
    double db;     // the sine's peak
    int channels;  // that carry it, a mono song's counted twice
  } cases[] = {
      {"stereo at 44.1 kHz, both channels", {}, -20, 2},
      {"stereo at 44.1 kHz, the left channel alone", {.rightDb = {}}, -20, 1},
      {"mono at 44.1 kHz, heard from both speakers", {.mono = true}, -20, 2},
      {"stereo at 22.05 kHz (MPEG-2, VBR), louder",
       {.rate = 22050, .leftDb = -10, .rightDb = -10, .coding = {"-V", "0"}},
       -10,
       2},
      {"mono at 22.05 kHz (MPEG-2, VBR), quieter",
       {.rate = 22050, .mono = true, .leftDb = -30, .coding = {"-V", "0"}},
       -30,
       2},
      {"no Info header: the decoder's delay and the padding are measured as silence",
       {.coding = {"-b", "320", "-t"}},
       -20,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<SongLoudness> loudness = measure(song(c.what, c.tone));
    ASSERT_TRUE(loudness);
    ASSERT_TRUE(loudness->integratedLufs());
    EXPECT_NEAR(*loudness->integratedLufs(), sineLufs(c.db, c.channels), 0.1);
    EXPECT_NEAR(20 * std::log10(loudness->samplePeak()), c.db, 0.25);
  }
}

// Nothing in a song louder than BS.1770's absolute gate, or too little of it to fill one 400 ms
// block, is "no loudness"; the peak is still told.
TEST_F(Loudness, SilenceAndShortSongsHaveNoLoudness) {
  const struct {
    const char* what;
    Tone tone;
    double peakFrom, peakTo;
  } cases[] = {
      {"digital silence", kSilence, 0, 0},
      {"a sine at -80 dB, below the gate of -70 LUFS",
       {.leftDb = -80, .rightDb = -80},
       amplitudeOf(-81),
       amplitudeOf(-79)},
      {"three tenths of a second", {.seconds = 0.3}, amplitudeOf(-20.25), amplitudeOf(-19.75)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<SongLoudness> loudness = measure(song(c.what, c.tone));
    ASSERT_TRUE(loudness);
    EXPECT_FALSE(loudness->integratedLufs());
    EXPECT_GE(loudness->samplePeak(), c.peakFrom);
    EXPECT_LE(loudness->samplePeak(), c.peakTo);
  }
}

// The album is gated over the blocks of all its songs: songs of one length within 10 LU of each
// other give the loudness of their mean energy, whatever their sample rates; a song far quieter
// than the rest is gated out, and a silent one counts for nothing.
TEST_F(Loudness, AnAlbumIsGatedOverAllItsSongs) {
  const Tone loud{};
  const Tone quieter{.rate = 22050, .mono = true, .leftDb = -26, .coding = {"-V", "0"}};
  const Tone quietest{.leftDb = -40, .rightDb = -40};
  const auto energy = [](double lufs) { return std::pow(10.0, lufs / 10); };
  const auto lufsOf = [](double energy) { return 10 * std::log10(energy); };
  const struct {
    const char* what;
    std::vector<std::pair<const char*, Tone>> songs;
    // From the songs' own loudness, in order; empty where the album has none.
    std::function<std::optional<double>(const std::vector<double>&)> expected;
  } cases[] = {
      {"6 LU apart, at two rates",
       {{"album loud", loud}, {"album quieter", quieter}},
       [&](const std::vector<double>& l) { return lufsOf((energy(l[0]) + energy(l[1])) / 2); }},
      {"20 LU apart: the quiet song is gated out",
       {{"album loud", loud}, {"album quietest", quietest}},
       [](const std::vector<double>& l) { return l[0]; }},
      {"with a silent song",
       {{"digital silence", kSilence}, {"album loud", loud}},
       [](const std::vector<double>& l) { return l[0]; }},
      {"silent songs only",
       {{"digital silence", kSilence}, {"digital silence", kSilence}},
       [](const std::vector<double>&) { return std::nullopt; }},
      {"no songs", {}, [](const std::vector<double>&) { return std::nullopt; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SongLoudness> songs;
    std::vector<double> levels;
    for (const auto& [name, tone] : c.songs) {
      std::optional<SongLoudness> loudness = measure(song(name, tone));
      ASSERT_TRUE(loudness);
      if (loudness->integratedLufs()) levels.push_back(*loudness->integratedLufs());
      songs.push_back(std::move(*loudness));
    }
    const std::optional<double> album = albumLoudness(songs);
    const std::optional<double> expected = c.expected(levels);
    ASSERT_EQ(album.has_value(), expected.has_value());
    if (!expected) continue;
    EXPECT_NEAR(*album, *expected, 0.01);
    EXPECT_LE(*album, *std::max_element(levels.begin(), levels.end()) + 0.01);
    EXPECT_GE(*album, *std::min_element(levels.begin(), levels.end()) - 0.01);
  }
}

Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(VELKARO_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What is no MP3, cannot be read, or is no longer the song that was measured gets no loudness,
// and nothing worse.
TEST(LoudnessOfBadInput, IsNone) {
  const Bytes real = fixture("cbr_info.mp3");
  ASSERT_FALSE(real.empty());
  const auto missing = [](fake::FakeFileSystem& files) { files.files.erase("/m/song.mp3"); };
  const struct {
    const char* what;
    Bytes bytes;
    std::function<void(fake::FakeFileSystem&)> before;  // before it is measured
    std::function<void(fake::FakeFileSystem&)> after;   // once it is measured
  } cases[] = {
      {"a PNG image named .mp3", fixture("not_mp3_image.mp3"), {}, {}},
      {"a WAVE file named .mp3", fixture("not_mp3_wave.mp3"), {}, {}},
      {"an empty file", {}, {}, {}},
      {"a missing file", real, missing, {}},
      {"cut short once measured",
       real,
       {},
       [](fake::FakeFileSystem& files) {
         Bytes& bytes = files.files["/m/song.mp3"];
         bytes.resize(bytes.size() / 2);
       }},
      {"gone once measured", real, {}, missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::FakeFileSystem files;
    files.files["/m/song.mp3"] = c.bytes;
    if (c.before) c.before(files);
    const SongMeasure song = Mp3SongMeter(files).measure("/m/song.mp3");
    if (c.after) c.after(files);
    EXPECT_FALSE(measureLoudness(song, files, "/m/song.mp3"));
  }
}

// The frames the layout names hold no audio, or cannot all be read: the decode gives nothing to
// measure, or stops, and says so. Noise may pass for frames and decode to something: a number,
// or no loudness.
TEST(LoudnessOfBadInput, FramesThatAreNotThere) {
  const Bytes bytes = fixture("cbr_info.mp3");
  fake::FakeFileSystem files;
  files.files["/m/song.mp3"] = bytes;
  const SongMeasure song = Mp3SongMeter(files).measure("/m/song.mp3");
  ASSERT_TRUE(song.layout);
  std::mt19937 random(3);
  Bytes noise(bytes.size());
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random());
  const struct {
    const char* what;
    Bytes bytes;
    bool readFails;
    bool measured;  // whether it may give a measure at all
  } cases[] = {
      {"zeros where the frames were", Bytes(bytes.size(), 0), false, false},
      {"noise where the frames were", noise, false, true},
      {"the second half unreadable", Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2), true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadAt read = [&](std::int64_t offset, std::uint8_t* out, std::size_t length) {
      const auto size = static_cast<std::int64_t>(c.bytes.size());
      if (offset < 0 || offset >= size) return std::size_t{0};
      const std::size_t n = std::min(length, static_cast<std::size_t>(size - offset));
      std::copy_n(c.bytes.begin() + offset, n, out);
      return n;
    };
    bool readFailed = false;
    const std::optional<SongLoudness> loudness = measureLoudness(*song.layout, read, readFailed);
    EXPECT_EQ(readFailed, c.readFails);
    if (!c.measured) {
      EXPECT_FALSE(loudness);
    }
    if (loudness && loudness->integratedLufs()) {
      EXPECT_TRUE(std::isfinite(*loudness->integratedLufs()));
    }
  }
}

}  // namespace
}  // namespace velkaro
