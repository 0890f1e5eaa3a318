// Files that are not songs, and folder entries that are not plain files, measured by the real
// song meter and cut by the shared folder batch over the real file system. Every input is made
// here at test time.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/song_meter.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/songs.h"
#include "tests/support/test_files.h"
#include "core/folder_batch.h"
#include "core/texts.h"

namespace velkaro {
namespace {

constexpr uid_t kNobody = 65534;
const TrimSeconds kSeconds = readTrimSeconds("0.1", "0.1");

std::string bytesOf(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string pcmTone(std::size_t samples) {
  std::string out;
  for (std::size_t i = 0; i < samples; ++i) {
    appendLittleEndian(out,
                       static_cast<std::uint16_t>(static_cast<std::int16_t>(
                           8000 * ((static_cast<int>(i) % 64) - 32) / 32)),
                       2);
  }
  return out;
}

// An 8x8 grey JPEG and a 1x1 PNG, as an image program writes them.
std::string jpeg() {
  static const unsigned char kBytes[] = {
      0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00,
      0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c,
      0x0a, 0x10, 0x0e, 0x0d, 0x0e, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16,
      0x18, 0x31, 0x23, 0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40,
      0x48, 0x5c, 0x4e, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62,
      0x67, 0x68, 0x67, 0x3e, 0x4d, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff,
      0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00,
      0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00, 0x17, 0x10, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x63, 0xa1, 0xff,
      0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x3b, 0xd7, 0x4f, 0xff, 0xd9};
  return bytesOf(kBytes, sizeof kBytes);
}

std::string png() {
  static const unsigned char kBytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x00,
      0x00, 0x25, 0xdb, 0x56, 0xca, 0x00, 0x00, 0x00, 0x03, 0x50, 0x4c, 0x54, 0x45, 0xff,
      0x00, 0x00, 0x19, 0xe2, 0x09, 0x37, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54,
      0x08, 0xd7, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0xe2, 0x21, 0xbc, 0x33,
      0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return bytesOf(kBytes, sizeof kBytes);
}

// Half a second of 16-bit mono at 22.05 kHz in a RIFF WAVE file.
std::string wave() {
  const std::string data = pcmTone(11025);
  std::string out = "RIFF";
  appendLittleEndian(out, static_cast<std::uint32_t>(36 + data.size()), 4);
  out += "WAVEfmt ";
  appendLittleEndian(out, 16, 4);
  appendLittleEndian(out, 1, 2);  // PCM
  appendLittleEndian(out, 1, 2);  // mono
  appendLittleEndian(out, 22050, 4);
  appendLittleEndian(out, 44100, 4);
  appendLittleEndian(out, 2, 2);
  appendLittleEndian(out, 16, 2);
  out += "data";
  appendLittleEndian(out, static_cast<std::uint32_t>(data.size()), 4);
  return out + data;
}

// Ogg pages as a Vorbis stream starts: the identification header, then pages of packet data.
std::string ogg() {
  std::string out;
  for (std::uint32_t page = 0; page < 4; ++page) {
    std::string body;
    if (page == 0) {
      body = "\x01vorbis";
      appendLittleEndian(body, 0, 4);      // version
      body += '\x02';                      // channels
      appendLittleEndian(body, 44100, 4);  // rate
      appendLittleEndian(body, 0, 4);
      appendLittleEndian(body, 128000, 4);
      appendLittleEndian(body, 0, 4);
      body += "\xb8\x01";
    } else {
      body = pcmTone(100).substr(0, 200);
    }
    out += "OggS";
    out += '\0';
    out += page == 0 ? '\x02' : '\0';
    appendLittleEndian(out, page * 1024, 4);
    appendLittleEndian(out, 0, 4);  // granule position, high half
    appendLittleEndian(out, 0x56656c6b, 4);
    appendLittleEndian(out, page, 4);
    appendLittleEndian(out, 0, 4);  // checksum
    out += '\x01';
    out += static_cast<char>(body.size());
    out += body;
  }
  return out;
}

// FLAC frames start with the sync code 0xFFF8, which also begins an MPEG frame header.
std::string flac() {
  std::string out = "fLaC";
  out += '\x80';  // last metadata block, STREAMINFO
  appendBigEndian(out, 34, 3);
  appendBigEndian(out, 4096, 2);
  appendBigEndian(out, 4096, 2);
  appendBigEndian(out, 0, 3);
  appendBigEndian(out, 0, 3);
  appendBigEndian(out, (44100u << 12) | (1u << 9) | (15u << 4), 4);  // rate, stereo, 16 bit
  appendBigEndian(out, 44100, 4);
  out += std::string(16, '\x5a');  // checksum of the audio
  for (int frame = 0; frame < 8; ++frame) {
    out += "\xff\xf8\xc9\x18";
    out += static_cast<char>(frame);
    out += pcmTone(300);
  }
  return out;
}

std::string randomBytes(std::size_t size) {
  std::mt19937 generator(20240611);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator() & 0xFF);
  return out;
}

// A valid MPEG-1 layer III header (128 kbit/s, 44.1 kHz) every 16 bytes: none of them is where
// the frame before it ends.
std::string syncEveryFewBytes() {
  std::string out;
  while (out.size() < 65536) out += std::string("\xff\xfb\x90\x00", 4) + std::string(12, '\x11');
  return out;
}

std::string id3v2Header(std::uint32_t bodySize) {
  std::string out = "ID3";
  out += '\x03';
  out += '\0';
  out += '\0';
  for (int shift = 21; shift >= 0; shift -= 7) out += static_cast<char>((bodySize >> shift) & 0x7F);
  return out;
}

std::string id3v2TagAlone() {
  std::string frame = "TIT2";
  const std::string title = std::string("\x03", 1) + "只有标签";
  appendBigEndian(frame, static_cast<std::uint32_t>(title.size()), 4);
  frame += std::string(2, '\0');
  frame += title;
  const std::string body = frame + std::string(1024 - frame.size(), '\0');
  return id3v2Header(static_cast<std::uint32_t>(body.size())) + body;
}

struct NotMp3Kind {
  const char* name;
  std::function<std::string(const std::string& song)> make;
};

const std::vector<NotMp3Kind>& notMp3Kinds() {
  static const std::vector<NotMp3Kind> kinds = {
      {"empty", [](const std::string&) { return std::string(); }},
      {"one_byte", [](const std::string&) { return std::string("\xff"); }},
      {"text",
       [](const std::string&) {
         std::string out;
         for (int i = 0; i < 200; ++i) out += "这不是一首歌。This is not a song.\n";
         return out;
       }},
      {"png", [](const std::string&) { return png(); }},
      {"jpeg", [](const std::string&) { return jpeg(); }},
      {"wave", [](const std::string&) { return wave(); }},
      {"ogg", [](const std::string&) { return ogg(); }},
      {"flac", [](const std::string&) { return flac(); }},
      {"raw_pcm", [](const std::string&) { return pcmTone(44100); }},
      {"random", [](const std::string&) { return randomBytes(65536); }},
      {"sync_every_16_bytes", [](const std::string&) { return syncEveryFewBytes(); }},
      {"zeros", [](const std::string&) { return std::string(65536, '\0'); }},
      {"all_ff", [](const std::string&) { return std::string(65536, '\xff'); }},
      {"id3v2_tag_alone", [](const std::string&) { return id3v2TagAlone(); }},
      // The tag claims the song behind it: nothing is left that could be told from the tag.
      {"tag_beyond_the_file",
       [](const std::string& song) {
         return id3v2Header(static_cast<std::uint32_t>(song.size() * 2)) + song;
       }},
      // A frame of the song is 417 or 418 bytes.
      {"cut_below_one_frame", [](const std::string& song) { return song.substr(0, 400); }},
  };
  return kinds;
}

class BadInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_songDir = new TempDir;
    // Without an Info header, so that the cut below one frame holds only audio bytes.
    s_song = new std::string(
        readFile(test_support::encodeSong(s_songDir->path(), 1.0, "-t", "song.mp3").string()));
  }
  static void TearDownTestSuite() {
    delete s_song;
    delete s_songDir;
  }

  static std::string& song() { return *s_song; }

  BatchSummary runBatch(const std::string& folder) {
    BatchJob job;
    job.folder = folder + "/";
    job.outputFolder = outputFolderOf(job.folder, '/');
    job.seconds = kSeconds;
    BatchObserver quiet;
    return runFolderBatch(m_meter, m_files, job, quiet);
  }

  TempDir m_dir;
  PosixFileSystem m_files;
  Mp3SongMeter m_meter{m_files};

 private:
  static TempDir* s_songDir;
  static std::string* s_song;
};

TempDir* BadInputTest::s_songDir = nullptr;
std::string* BadInputTest::s_song = nullptr;

TEST_F(BadInputTest, MeterRejectsFilesThatHoldNoMpegAudio) {
  // The song the cut and tagged kinds are made from is one.
  writeFile(m_dir / "song.mp3", song());
  ASSERT_EQ(m_meter.measure(m_dir / "song.mp3").kind, SongKind::Mp3);

  for (const NotMp3Kind& kind : notMp3Kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string content = kind.make(song());
    const std::string path = m_dir / (std::string(kind.name) + ".mp3");
    writeFile(path, content);

    const SongMeasure measure = m_meter.measure(path);
    EXPECT_EQ(measure.kind, SongKind::NotMp3);
    EXPECT_EQ(measure.lengthMs, 0);
    EXPECT_EQ(measure.fileSize, static_cast<std::int64_t>(content.size()));
  }
}

TEST_F(BadInputTest, BatchWritesNoFileForThemAndNamesEachWithItsReason) {
  const std::string folder = m_dir.path();
  for (const NotMp3Kind& kind : notMp3Kinds()) {
    writeFile(m_dir / (std::string(kind.name) + ".mp3"), kind.make(song()));
  }
  writeFile(m_dir / "good.mp3", song());
  // An output of an earlier run under the name of a file that is no longer a song stays.
  const std::string output = m_dir / std::string(text::kOutputFolderName);
  std::filesystem::create_directory(output);
  writeFile(output + "/zeros.mp3", "earlier output");

  const BatchSummary summary = runBatch(folder);

  EXPECT_EQ(summary.songs, notMp3Kinds().size() + 1);
  EXPECT_EQ(summary.written, 1u);
  EXPECT_FALSE(summary.outputFolderFailed());
  std::map<std::string, CutProblem> failures;
  for (const SongFailure& failure : summary.failures) failures[failure.name] = failure.problem;
  std::map<std::string, CutProblem> expected;
  for (const NotMp3Kind& kind : notMp3Kinds()) {
    expected[std::string(kind.name) + ".mp3"] = CutProblem::NotMp3;
  }
  EXPECT_EQ(failures, expected);

  EXPECT_EQ(listFolder(output), (std::vector<std::string>{"good.mp3", "zeros.mp3"}));
  EXPECT_EQ(readFile(output + "/zeros.mp3"), "earlier output");
  const std::string text = batchFailureText(summary, output);
  for (const NotMp3Kind& kind : notMp3Kinds()) {
    EXPECT_NE(text.find("\n" + std::string(kind.name) + ".mp3：不是MP3文件"), std::string::npos)
        << kind.name << " in\n"
        << text;
  }
}

// What the batch does with one folder entry.
enum class BatchOutcome {
  NotListed,
  Written,
  CannotRead,
  NotMp3,
  TooShort,
  CannotWrite,
  TooLarge,
  Hung,
};

std::string describe(BatchOutcome outcome) {
  switch (outcome) {
    case BatchOutcome::NotListed:
      return "not listed";
    case BatchOutcome::Written:
      return "written";
    case BatchOutcome::CannotRead:
      return "cannot read";
    case BatchOutcome::NotMp3:
      return "not MP3";
    case BatchOutcome::TooShort:
      return "too short";
    case BatchOutcome::CannotWrite:
      return "cannot write";
    case BatchOutcome::TooLarge:
      return "too large";
    case BatchOutcome::Hung:
      return "hung or crashed";
  }
  return "?";
}

void PrintTo(BatchOutcome outcome, std::ostream* out) { *out << describe(outcome); }

// The meter's answer as a child process reports it through its exit code.
std::string describeMeasure(int exitCode) {
  switch (exitCode) {
    case static_cast<int>(SongKind::Mp3):
      return "MP3";
    case static_cast<int>(SongKind::CannotRead):
      return "cannot read";
    case static_cast<int>(SongKind::NotMp3):
      return "not MP3";
  }
  return "hung or crashed (exit code " + std::to_string(exitCode) + ")";
}

// What each odd entry gives, and why:
// - Whatever is not a regular file (a folder, a pipe, a device, a link that leads nowhere) is
//   a song that cannot be read, and it is never read: a pipe would block and /dev/zero never
//   end. The batch's search skips folders, so a folder is not even listed.
// - A name is only bytes: line breaks, quotes, bytes that are not UTF-8 and the longest name
//   the file system allows are cut like any other song, into a file of the same name.
// - A sparse file beyond 2 GiB is measured from a few kilobytes at each end, without reading
//   the hole: zeros are not MP3; a song followed by the hole is MP3, but the trim's 32-bit byte
//   figures cannot hold it, so the batch leaves it out as too large.
struct OddEntry {
  const char* what;
  // Makes the entry in the folder and gives its name.
  std::function<std::string(const std::string& folder, const std::string& song)> make;
  SongKind kind;
  BatchOutcome batch;
};

constexpr std::int64_t kBeyond2GiB = (std::int64_t{1} << 31) + 4096;

std::string withSong(const std::string& folder, const std::string& name, const std::string& song) {
  writeFile(folder + "/" + name, song);
  return name;
}

std::string linkTo(const std::string& folder, const std::string& name, const std::string& to) {
  std::filesystem::create_symlink(to, folder + "/" + name);
  return name;
}

std::string sparse(const std::string& folder, const std::string& name, const std::string& head) {
  writeFile(folder + "/" + name, head);
  if (::truncate((folder + "/" + name).c_str(), kBeyond2GiB) != 0) {
    throw std::runtime_error("truncate failed");
  }
  return name;
}

const std::vector<OddEntry>& oddEntries() {
  using S = const std::string&;
  static const std::vector<OddEntry> entries = {
      {"a folder named like a song",
       [](S folder, S) {
         std::filesystem::create_directory(folder + "/album.mp3");
         return std::string("album.mp3");
       },
       SongKind::CannotRead, BatchOutcome::NotListed},
      {"a named pipe nobody writes to",
       [](S folder, S) {
         if (::mkfifo((folder + "/pipe.mp3").c_str(), 0666) != 0) throw std::runtime_error("fifo");
         return std::string("pipe.mp3");
       },
       SongKind::CannotRead, BatchOutcome::CannotRead},
      {"a song nobody may read",
       [](S folder, S song) {
         withSong(folder, "locked.mp3", song);
         ::chmod((folder + "/locked.mp3").c_str(), 0);
         return std::string("locked.mp3");
       },
       SongKind::CannotRead, BatchOutcome::CannotRead},
      {"a dangling link", [](S folder, S) { return linkTo(folder, "gone.mp3", "missing.mp3"); },
       SongKind::CannotRead, BatchOutcome::CannotRead},
      {"a link to itself", [](S folder, S) { return linkTo(folder, "loop.mp3", "loop.mp3"); },
       SongKind::CannotRead, BatchOutcome::CannotRead},
      {"a link to /dev/null", [](S folder, S) { return linkTo(folder, "null.mp3", "/dev/null"); },
       SongKind::CannotRead, BatchOutcome::CannotRead},
      {"a link to /dev/zero", [](S folder, S) { return linkTo(folder, "zero.mp3", "/dev/zero"); },
       SongKind::CannotRead, BatchOutcome::CannotRead},
      {"a name with a line break",
       [](S folder, S song) { return withSong(folder, "first\nsecond.mp3", song); }, SongKind::Mp3,
       BatchOutcome::Written},
      {"a name with quotes",
       [](S folder, S song) { return withSong(folder, "it's \"quoted\" `x`.mp3", song); },
       SongKind::Mp3, BatchOutcome::Written},
      {"a name that is not UTF-8",
       [](S folder, S song) { return withSong(folder, "\xff\xfe\xc3(.mp3", song); }, SongKind::Mp3,
       BatchOutcome::Written},
      {"a name of 255 bytes",
       [](S folder, S song) { return withSong(folder, std::string(251, 'n') + ".mp3", song); },
       SongKind::Mp3, BatchOutcome::Written},
      {"a sparse file of zeros beyond 2 GiB",
       [](S folder, S) { return sparse(folder, "hole.mp3", ""); }, SongKind::NotMp3,
       BatchOutcome::NotMp3},
      // The 32-bit byte figures of the trim cannot hold it.
      {"a song followed by a hole beyond 2 GiB",
       [](S folder, S song) { return sparse(folder, "padded.mp3", song); }, SongKind::Mp3,
       BatchOutcome::TooLarge},
  };
  return entries;
}

// Runs body in a child that is an ordinary user, so that permissions hold even when the tests
// run as root; a child that does not end within the alarm of runInChild counts as hung.
int runAsUser(const std::function<int()>& body) {
  return runInChild([&] {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      return 99;
    }
    return body();
  });
}

TEST_F(BadInputTest, OddFolderEntriesNeitherBlockNorCrash) {
  int row = 0;
  for (const OddEntry& entry : oddEntries()) {
    SCOPED_TRACE(entry.what);
    const std::string folder = m_dir / std::to_string(row++);
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    const std::string name = entry.make(folder, song());
    const std::string output = folder + "/" + std::string(text::kOutputFolderName);

    const int measured =
        runAsUser([&] { return static_cast<int>(m_meter.measure(folder + "/" + name).kind); });
    ASSERT_NE(measured, 99) << "cannot become an ordinary user here";
    EXPECT_EQ(describeMeasure(measured), describeMeasure(static_cast<int>(entry.kind)));

    const int batch = runAsUser([&] {
      const BatchSummary summary = runBatch(folder);
      if (summary.songs == 0) return static_cast<int>(BatchOutcome::NotListed);
      if (summary.written == 1) return static_cast<int>(BatchOutcome::Written);
      if (summary.failures.size() != 1 || summary.failures[0].name != name) return 98;
      return static_cast<int>(BatchOutcome::CannotRead) +
             static_cast<int>(summary.failures[0].problem) -
             static_cast<int>(CutProblem::CannotRead);
    });
    const BatchOutcome outcome = batch >= 0 && batch <= static_cast<int>(BatchOutcome::TooLarge)
                                     ? static_cast<BatchOutcome>(batch)
                                     : BatchOutcome::Hung;
    EXPECT_EQ(outcome, entry.batch) << "exit code " << batch;

    const std::vector<std::string> written = listFolder(output);
    if (entry.batch == BatchOutcome::Written) {
      ASSERT_EQ(written, std::vector<std::string>{name});
      const auto size = std::filesystem::file_size(output + "/" + name);
      EXPECT_GT(size, 0u);
      EXPECT_LT(size, song().size());
    } else {
      EXPECT_TRUE(written.empty()) << "an output was written";
    }
  }
}

}  // namespace
}  // namespace velkaro
