// velkaro-trim run as a user runs it: a separate process on real folders and real MP3 files,
// its outputs checked against what the window's handlers write for the same songs.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/song_meter.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/fakes.h"
#include "tests/support/songs.h"
#include "tests/support/test_files.h"
#include "window/main_window_layout.h"
#include "window/program.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kOut = "剪辑后的文件";

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs velkaro-trim in `folder` with exactly these arguments, no shell in between. Run by root,
// it may be denied root's right to read and write anything, so that a folder without
// permissions is as closed to it as to a user.
Outcome runTrim(const std::vector<std::string>& args, const std::string& folder,
                bool asPlainUser = false) {
  TempDir capture;
  const std::string outPath = capture / "out", errPath = capture / "err";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(folder.c_str()) != 0) {
      ::_exit(127);
    }
    if (asPlainUser && ::geteuid() == 0 &&
        (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
      ::_exit(127);
    }
    std::vector<char*> argv{const_cast<char*>(VELKARO_TRIM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(VELKARO_TRIM, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath), readFile(errPath)};
}

std::string fixture(const std::string& name) {
  return std::string(VELKARO_FIXTURE_DIR) + "/" + name;
}

// The window on the real file system and song meter, with fakes only where a person would click
// and read.
class Window {
 public:
  Window() {
    m_program.attach(m_controls, &m_menu);
    m_messages.onShow = [this] { shown.push_back(m_messages.shown.back().text); };
  }
  void choose(const std::string& song, const std::string& head, const std::string& tail) {
    m_player.playable.insert(song);
    m_program.loadSong(song);
    m_controls.texts[Control::HeadField] = head;
    m_controls.texts[Control::TailField] = tail;
  }
  // "剪辑此文件", saved as `target`.
  void cutFile(const std::string& target) {
    m_dialog.answers.emplace_back(target);
    m_program.cutFile();
  }
  // "！！！剪辑此文件夹下的所有文件！！！".
  void cutFolder() { m_program.cutFolder(); }
  // An item of the window's menu.
  void menu(MenuItem item) { m_program.menuChosen(item); }
  // What "试听剪辑" asked the player to play.
  const std::vector<PlayStretch>& previewed() const { return m_player.stretches; }

  std::vector<std::string> shown;

 private:
  PosixFileSystem m_files;
  Mp3SongMeter m_meter{m_files};
  fake::FakeControls m_controls;
  fake::FakeMenu m_menu;
  fake::FakePlayer m_player;
  fake::FakeFileDialog m_dialog;
  fake::FakeMessageBox m_messages;
  fake::FakeProcess m_process;
  Program m_program{{m_player, m_meter, m_files, m_dialog, m_messages, m_process}};
};

// What the window's "剪辑此文件" saves for a song with these seconds; empty when it saves
// nothing.
std::string windowCut(const std::string& song, const std::string& head, const std::string& tail) {
  TempDir place;
  Window window;
  window.choose(song, head, tail);
  window.cutFile(place / "cut.mp3");
  return fs::exists(place / "cut.mp3") ? readFile(place / "cut.mp3") : std::string();
}

std::int64_t modifiedNs(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return -1;
  return std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// Equal bytes, or where they first differ; the bytes themselves are no use in a failure.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                       << " expected, first difference at byte " << at;
}

// Every file under a folder by its path relative to it, with its bytes.
std::map<std::string, std::string> filesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry :
       fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = readFile(entry.path().string());
    }
  }
  return files;
}

// --- The table of command lines on a folder like the ones people trim ---

// Mixed-case names, spaces, quotes and a leading "-", a subfolder, a file that is no MP3 under an
// .mp3 name, a text file, and "-dash.mp3", the committed 1-second song, which is shorter than 0.6
// plus 0.5 seconds.
void makeSongFolder(const std::string& folder) {
  fs::create_directories(folder + "/sub");
  fs::copy_file(fixture("cbr_info.mp3"), folder + "/Alpha.mp3");
  fs::copy_file(fixture("cbr_no_info.mp3"), folder + "/beta.MP3");
  fs::copy_file(fixture("vbr_xing.mp3"), folder + "/Gamma Song.Mp3");
  fs::copy_file(fixture("vbr_no_xing.mp3"), folder + "/it's \"quoted\".mp3");
  fs::copy_file(fixture("id3v2_tagged.mp3"), folder + "/-dash.mp3");
  fs::copy_file(fixture("not_mp3_wave.mp3"), folder + "/fake.mp3");
  fs::copy_file(fixture("cbr_info.mp3"), folder + "/sub/inner.mp3");
  writeFile(folder + "/notes.txt", "not a song");
}

const std::vector<std::string> kSongs{"Alpha.mp3", "beta.MP3", "Gamma Song.Mp3",
                                      "it's \"quoted\".mp3", "-dash.mp3"};

enum class Expect { Window, CopyOfSource, Absent, Unchanged };

struct Written {
  std::string path;    // relative to the run's temporary folder
  std::string source;  // the song it is cut from, relative too
  Expect expect;
};

struct Case {
  const char* name;
  std::vector<std::string> args;  // "{d}" is the song folder, "{o}" an empty folder
  const char* cwd;                // "{d}" or "{o}"
  std::string head, tail;
  int code;
  std::string err;  // "{d}" and "{o}" as in args
  std::vector<Written> written;
  // Files put in place before the run, relative to the temporary folder, with their content.
  std::map<std::string, std::string> before = {};
};

std::string expand(std::string text, const std::string& d, const std::string& o) {
  for (const auto& [key, value] : {std::pair{"{d}", d}, std::pair{"{o}", o}}) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, 3, value);
      at += value.size();
    }
  }
  return text;
}

// The batch's outputs for every song in the folder with the seconds the user gave.
std::vector<Written> batchOutputs(const std::string& outFolder, std::vector<std::string> cut,
                                  std::vector<std::string> absent) {
  std::vector<Written> written;
  for (const std::string& song : cut)
    written.push_back({outFolder + song, "d/" + song, Expect::Window});
  for (const std::string& song : absent) written.push_back({outFolder + song, "", Expect::Absent});
  return written;
}

const std::string kTooShortAndFake =
    "2首歌曲没有剪辑：\n{d}/-dash.mp3：歌曲不比要减去的秒数长\n{d}/fake.mp3：不是MP3文件\n";
const std::vector<std::string> kFitting{"Alpha.mp3", "beta.MP3", "Gamma Song.Mp3",
                                        "it's \"quoted\".mp3"};

std::vector<Case> cases() {
  const std::string out = "d/" + kOut + "/";
  std::vector<Written> batch = batchOutputs(out, kFitting, {"-dash.mp3", "fake.mp3", "notes.txt"});
  batch.push_back({"d/sub/" + kOut, "", Expect::Absent});
  std::vector<Written> viaDir = batchOutputs("o/new/deeper/", kFitting, {"-dash.mp3", "fake.mp3"});
  viaDir.push_back({out, "", Expect::Absent});
  // With no seconds the trim arithmetic still spreads the bytes over the playing time in single
  // precision, which can drop the last byte; the window does the same.
  std::vector<Written> whole = batchOutputs(out, kSongs, {"fake.mp3"});
  std::vector<Written> relative = batchOutputs(out, kSongs, {"fake.mp3"});
  return {
      {"folder", {"{d}"}, "{o}", "0.6", "0.5", 1, kTooShortAndFake, batch},
      {"folder with a trailing slash", {"{d}/"}, "{o}", "0.6", "0.5", 1, kTooShortAndFake, batch},
      {"song stands for its folder",
       {"{d}/beta.MP3"},
       "{o}",
       "0.6",
       "0.5",
       1,
       kTooShortAndFake,
       batch},
      {"a song that is no MP3 stands for its folder too",
       {"{d}/fake.mp3"},
       "{o}",
       "0.6",
       "0.5",
       1,
       kTooShortAndFake,
       batch},
      {"songs and their folder trimmed once",
       {"{d}/Alpha.mp3", "{d}", "{d}/Gamma Song.Mp3"},
       "{o}",
       "0.6",
       "0.5",
       1,
       kTooShortAndFake,
       batch},
      {"full-width seconds", {"{d}"}, "{o}", "０.６", "0.５", 1, kTooShortAndFake, batch},
      {"no seconds",
       {"{d}"},
       "{o}",
       "0",
       "0",
       1,
       "1首歌曲没有剪辑：\n{d}/fake.mp3：不是MP3文件\n",
       whole},
      {"relative name with a leading dash after --",
       {"--", "-dash.mp3"},
       "{d}",
       "0.2",
       "0.3",
       1,
       "1首歌曲没有剪辑：\n./fake.mp3：不是MP3文件\n",
       relative},
      {"named song shorter than the seconds",
       {"--", "-dash.mp3"},
       "{d}",
       "0.6",
       "0.5",
       1,
       "请正确填写待剪切时间！\n-dash.mp3：歌曲总时间:00:01\n",
       {{out, "", Expect::Absent}}},
      {"missing path stops the run",
       {"{d}", "{d}/gone.mp3"},
       "{o}",
       "0.6",
       "0.5",
       1,
       "{d}/gone.mp3：找不到这首歌曲或文件夹\n",
       {{out, "", Expect::Absent}}},
      {"an earlier output of a song that is too short now stays",
       {"{d}"},
       "{o}",
       "0.6",
       "0.5",
       1,
       kTooShortAndFake,
       {{out + "-dash.mp3", "", Expect::Unchanged},
        {out + "Alpha.mp3", "d/Alpha.mp3", Expect::Window}},
       {{out + "-dash.mp3", "earlier output"}, {out + "Alpha.mp3", "earlier output"}}},
      {"output folder made with its parents",
       {"{d}", "--output-dir", "{o}/new/deeper"},
       "{o}",
       "0.6",
       "0.5",
       1,
       kTooShortAndFake,
       viaDir},
      {"output folder relative to the working folder",
       {"--output-dir", "new/deeper", "{d}/"},
       "{o}",
       "0.6",
       "0.5",
       1,
       kTooShortAndFake,
       viaDir},
      {"dry run writes nothing",
       {"--dry-run", "{d}"},
       "{o}",
       "0.6",
       "0.5",
       1,
       "2首歌曲不会剪辑：\n{d}/-dash.mp3：歌曲不比要减去的秒数长\n{d}/fake.mp3：不是MP3文件\n",
       {{out, "", Expect::Absent}}},
      {"one song",
       {"{d}/it's \"quoted\".mp3", "-o", "{o}/out put.mp3"},
       "{o}",
       "0.5",
       "0.5",
       0,
       "",
       {{"o/out put.mp3", "d/it's \"quoted\".mp3", Expect::Window}}},
      {"one song over an earlier output",
       {"{d}/Alpha.mp3", "-o", "{o}/a.mp3"},
       "{o}",
       "1",
       "0.5",
       0,
       "",
       {{"o/a.mp3", "d/Alpha.mp3", Expect::Window}},
       {{"o/a.mp3", "earlier output"}}},
      {"one song with a leading dash",
       {"-o", "cut.mp3", "--", "-dash.mp3"},
       "{d}",
       "0.1",
       "0.2",
       0,
       "",
       {{"d/cut.mp3", "d/-dash.mp3", Expect::Window}}},
      {"one song shorter than the seconds",
       {"{d}/-dash.mp3", "-o", "{o}/cut.mp3"},
       "{o}",
       "0.6",
       "0.5",
       1,
       "请正确填写待剪切时间！\n{d}/-dash.mp3：歌曲总时间:00:01\n",
       {{"o/cut.mp3", "", Expect::Absent}}},
      // 10 ms of a song of 36 ms frames: bytes are left, but no frame a player could play.
      {"one song that keeps less than a frame",
       {"{d}/Alpha.mp3", "-o", "{o}/cut.mp3"},
       "{o}",
       "2.49",
       "0",
       1,
       "请选择要剪切部分数据!\n",
       {{"o/cut.mp3", "", Expect::Absent}}},
      {"one song that is no MP3",
       {"{d}/fake.mp3", "-o", "{o}/cut.mp3"},
       "{o}",
       "0",
       "0",
       1,
       "{d}/fake.mp3：不是MP3文件\n",
       {{"o/cut.mp3", "", Expect::Absent}}},
      {"one song into a folder that does not exist",
       {"{d}/Alpha.mp3", "-o", "{o}/no/cut.mp3"},
       "{o}",
       "1",
       "1",
       1,
       "保存失败!\n{o}/no/cut.mp3：无法写入\n",
       {{"o/no", "", Expect::Absent}}},
      {"one song onto a folder",
       {"{d}/Alpha.mp3", "-o", "{o}"},
       "{o}",
       "1",
       "1",
       1,
       "保存失败!\n{o}：无法写入（同名的文件夹已存在）\n",
       {}},
      {"two folders into one output folder",
       {"{d}", "{d}/sub", "--output-dir", "{o}/x"},
       "{o}",
       "1",
       "1",
       2,
       "velkaro-trim：用法错误：--output-dir 只能用于一个文件夹，这里有 2 个\n"
       "运行 velkaro-trim --help 查看用法。\n",
       {{"o/x", "", Expect::Absent}, {out, "", Expect::Absent}}},
      {"output folder is the song folder",
       {"{d}", "--output-dir", "{d}/"},
       "{o}",
       "1",
       "1",
       2,
       "velkaro-trim：用法错误：--output-dir 不能是歌曲所在的文件夹\n"
       "运行 velkaro-trim --help 查看用法。\n",
       {{out, "", Expect::Absent}}},
      {"--length with --sample-accurate",
       {"--length", "--sample-accurate", "{d}/Alpha.mp3"},
       "{o}",
       "0",
       "0",
       2,
       "velkaro-trim：用法错误：--length 不能和 --head、--tail、-o、--output-dir、--dry-run、"
       "--sample-accurate、--keep-silence、--silence-below、--keep-time、--gain、--normalize、"
       "--allow-clipping、--album、--fade-in、--fade-out、--split-at、--cue 一起使用\n"
       "运行 velkaro-trim --help 查看用法。\n",
       {{out, "", Expect::Absent}}},
      {"to the sample, one song that is no MP3",
       {"--sample-accurate", "{d}/fake.mp3", "-o", "{o}/cut.mp3"},
       "{o}",
       "0",
       "0",
       1,
       "{d}/fake.mp3：不是MP3文件\n",
       {{"o/cut.mp3", "", Expect::Absent}}},
      {"a name with a leading dash without --",
       {"-dash.mp3"},
       "{d}",
       "0",
       "0",
       2,
       "velkaro-trim：用法错误：不认识的选项：-dash.mp3（名称以“-”开头的歌曲或文件夹，请放在“--"
       "”之后）\n"
       "运行 velkaro-trim --help 查看用法。\n",
       {{out, "", Expect::Absent}}},
  };
}

TEST(VelkaroTrim, CommandLinesAgainstExitCodeMessagesAndWrittenBytes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir top;
    const std::string d = top / "d", o = top / "o";
    makeSongFolder(d);
    fs::create_directory(o);
    for (const auto& [path, content] : c.before) {
      fs::create_directories(fs::path(top / path).parent_path());
      writeFile(top / path, content);
    }
    std::vector<std::string> args{"--head", c.head, "--tail", c.tail};
    for (const std::string& arg : c.args) args.push_back(expand(arg, d, o));
    const Outcome run = runTrim(args, expand(c.cwd, d, o));
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err, expand(c.err, d, o));
    for (const Written& w : c.written) {
      SCOPED_TRACE(w.path);
      const std::string path = top / w.path;
      switch (w.expect) {
        case Expect::Absent:
          EXPECT_FALSE(fs::exists(path));
          break;
        case Expect::Unchanged:
          EXPECT_EQ(readFile(path), c.before.at(w.path));
          break;
        case Expect::CopyOfSource:
          ASSERT_TRUE(fs::exists(path));
          EXPECT_TRUE(sameBytes(readFile(path), readFile(top / w.source)));
          break;
        case Expect::Window: {
          ASSERT_TRUE(fs::exists(path));
          const std::string expected = windowCut(top / w.source, c.head, c.tail);
          ASSERT_FALSE(expected.empty());
          EXPECT_TRUE(sameBytes(readFile(path), expected));
          if (c.head != "0" || c.tail != "0") {
            EXPECT_LT(expected.size(), fs::file_size(top / w.source));
          }
          break;
        }
      }
    }
    // Nothing else appears: no temporary files, nothing in the subfolder.
    EXPECT_THAT(listFolder(d + "/sub"), ::testing::ElementsAre("inner.mp3"));
  }
}

// Every song of the folder plays from the sample nearest the head's seconds; what the listing
// says of each is what its output plays and what its LAME tag names.
TEST(VelkaroTrim, SampleAccurateListsTheSamplesPlayedAndTheGaplessFields) {
  TempDir top;
  const std::string d = top / "d";
  makeSongFolder(d);
  const Outcome run =
      runTrim({"--sample-accurate", "--json", "--dry-run", "--head", "0.5", "--tail", "0.25", d},
              top.path());
  EXPECT_EQ(run.code, 1) << "fake.mp3 is no MP3";
  std::size_t records = 0;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    if (line.find("fake.mp3") != std::string::npos) {
      EXPECT_NE(line.find("\"result\":\"not-mp3\""), std::string::npos);
      continue;
    }
    ++records;
    for (const char* field : {"\"firstSample\":", "\"lastSample\":", "\"lastSeconds\":",
                              "\"sampleRate\":", "\"delay\":", "\"padding\":"}) {
      EXPECT_NE(line.find(field), std::string::npos) << field;
    }
    EXPECT_NE(line.find("\"firstSeconds\":0.500000,"), std::string::npos);
    EXPECT_NE(line.find("\"startMs\":500,"), std::string::npos);
    EXPECT_NE(line.find("\"result\":\"would-write\""), std::string::npos);
  }
  EXPECT_EQ(records, kSongs.size());
}

// A stretch inside one frame of the song is played exactly by mpg123 alone, and the user is told
// so. The song: 32 kHz, 1105 samples of delay, frames of 1152; 0.97346875 s is the first sample
// of its 28th frame.
TEST(VelkaroTrim, AStretchWithinOneFrameIsPointedOut) {
  TempDir top;
  const std::string song = top / "song.mp3";
  fs::copy_file(fixture("cbr_info.mp3"), song);
  struct Case {
    const char* tail;
    bool warned;
  };
  for (const Case& c : {Case{"1.51653125", true}, Case{"1.4", false}}) {
    SCOPED_TRACE(c.tail);
    const Outcome run = runTrim({"--sample-accurate", "--head", "0.97346875", "--tail", c.tail,
                                 song, "-o", top / "cut.mp3"},
                                top.path());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err.find("只有 mpg123 正好播放它们") != std::string::npos, c.warned) << run.err;
  }
}

TEST(VelkaroTrim, ErrorsGoToStandardErrorAndNothingElseToStandardOutput) {
  TempDir top;
  makeSongFolder(top / "d");
  const Outcome run = runTrim({"--head", "0.6", "--tail", "0.5", top / "d"}, top.path());
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, Not(HasSubstr("\r")));  // no progress line off a terminal
}

// --- JSON and the listing ---

// Names with control characters and bytes that are no UTF-8 still give one valid JSON object per
// line; python3 reads every line.
TEST(VelkaroTrim, JsonParsesForEveryNameOnDisk) {
  TempDir top;
  const std::string d = top / "d";
  makeSongFolder(d);
  for (const char* name : {"tab\there.mp3", "new\nline.mp3", "caf\xe9.mp3", "\x01.mp3",
                           "back\\slash.mp3", "歌曲.mp3"}) {
    fs::copy_file(fixture("cbr_info.mp3"), d + "/" + name);
  }
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--dry-run"}, std::vector<std::string>{}}) {
    std::vector<std::string> args{"--head", "0.6", "--tail", "0.5", "--json", d};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome run = runTrim(args, top.path());
    EXPECT_EQ(run.code, 1);
    writeFile(top / "out.json", run.out);
    const std::string check =
        "python3 -c 'import json,sys\n"
        "rows=[json.loads(l) for l in sys.stdin]\n"
        "assert len(rows)==12, len(rows)\n"
        "assert {r[\"result\"] for r in rows} <= {\"written\",\"would-write\",\"not-mp3\","
        "\"too-short\"}\n"
        "assert all(isinstance(r[k], int) for r in rows for k in "
        "(\"lengthMs\",\"start\",\"count\"))\n"
        "paths={r[\"path\"].rsplit(\"/\",1)[1] for r in rows}\n"
        "assert {\"tab\\there.mp3\",\"new\\nline.mp3\",\"caf\\ufffd.mp3\",\"\\x01.mp3\","
        "\"back\\\\slash.mp3\",\"\\u6b4c\\u66f2.mp3\",\"it\\x27s \\\"quoted\\\".mp3\"} <= paths, "
        "paths\n"
        "' < '" +
        top / "out.json" + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << run.out;
  }
}

TEST(VelkaroTrim, LengthShowsThePlayingTimeAsTheWindowDoes) {
  TempDir top;
  makeSongFolder(top / "d");
  const Outcome run = runTrim({"--length", "d/Alpha.mp3", "d/fake.mp3", "d/sub"}, top.path());
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "00:02  2500 ms  d/Alpha.mp3\n00:02  2500 ms  d/sub/inner.mp3\n");
  EXPECT_EQ(run.err, "d/fake.mp3：不是MP3文件\n");
}

// A program under a song's name holds a short run of what reads as frames deep inside it (its
// table of jumps into libraries): velkaro-trim and the window refuse it as they refuse any other
// file that is no MP3, rather than measure a song of a few hundred milliseconds.
TEST(VelkaroTrim, ProgramsUnderASongsNameAreNoMp3) {
  TempDir top;
  fs::create_directories(top / "d");
  fs::create_directories(top / "o");
  fs::copy_file(fixture("not_mp3_wave.mp3"), top / "d/fake.mp3");
  std::vector<std::string> shownForFake;
  {
    Window window;
    window.choose(top / "d/fake.mp3", "0", "0");
    shownForFake = window.shown;
  }
  ASSERT_THAT(shownForFake, Not(IsEmpty()));
  const struct {
    const char* name;
    std::string from;
  } programs[] = {{"true.mp3", "/bin/true"}, {"ls.mp3", "/bin/ls"}, {"trim.mp3", VELKARO_TRIM}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.from);
    const std::string song = "d/" + std::string(p.name);
    fs::copy_file(p.from, top / song);
    const std::string refused = song + "：不是MP3文件\n";

    const Outcome length = runTrim({"--length", song}, top.path());
    EXPECT_EQ(length.code, 1);
    EXPECT_EQ(length.out, "");
    EXPECT_EQ(length.err, refused);
    const Outcome cut =
        runTrim({"--head", "0.01", "--tail", "0.01", song, "-o", "o/cut.mp3"}, top.path());
    EXPECT_EQ(cut.code, 1);
    EXPECT_EQ(cut.err, refused);
    EXPECT_FALSE(fs::exists(top / "o/cut.mp3"));

    Window window;
    window.choose(top / song, "0.01", "0.01");
    EXPECT_EQ(window.shown, shownForFake);
  }
}

// A library three levels deep, with the output folder of an earlier run, a link that loops back
// and a folder nobody may read: every song is cut once, as a one-song cut writes it, and a second
// run replaces the same outputs and makes no others.
TEST(VelkaroTrim, RecursiveCutsATreeOnceAndAgainTheSame) {
  TempDir top;
  const std::string lib = top / "lib";
  const std::vector<std::string> songs{"a.mp3", "x/x1.mp3", "x/y/y1.mp3", "x/y/z/z1.mp3"};
  fs::create_directories(lib + "/x/y/z");
  fs::create_directories(lib + "/locked");
  fs::create_directories(lib + "/" + kOut);
  for (const std::string& song : songs) fs::copy_file(fixture("vbr_xing.mp3"), lib + "/" + song);
  fs::copy_file(fixture("cbr_info.mp3"), lib + "/locked/l.mp3");
  writeFile(lib + "/" + kOut + "/a.mp3", "left by an earlier run");
  fs::create_directory_symlink("../..", lib + "/x/y/loop");
  ::chmod((lib + "/locked").c_str(), 0);

  std::map<std::string, std::string> expected = filesUnder(lib);
  for (const std::string& song : songs) {
    const fs::path path(song);
    const std::string output = (path.parent_path() / kOut / path.filename()).string();
    ASSERT_EQ(runTrim({"--head", "0.3", "--tail", "0.2", song, "-o", top / "one.mp3"}, lib).code,
              0);
    expected[output] = readFile(top / "one.mp3");
  }
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const Outcome outcome =
        runTrim({"--head", "0.3", "--tail", "0.2", "-r", "--json", "lib"}, top.path(), true);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err,
              "无法读取文件夹\"lib/locked/\"（没有读取权限），其中的歌曲和文件夹没有剪辑。\n");
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 4);
    EXPECT_EQ(filesUnder(lib), expected);
  }
  ::chmod((lib + "/locked").c_str(), 0755);
}

TEST(VelkaroTrim, HelpExplainsItselfAndVersionNamesTheProgram) {
  TempDir top;
  const Outcome help = runTrim({"--help"}, top.path());
  EXPECT_EQ(help.code, 0);
  for (const char* text : {"Usage: velkaro-trim", "--head", "--tail", "--output-dir", "--dry-run",
                           "--json", "--length", "剪辑后的文件", "Exit status"}) {
    EXPECT_THAT(help.out, HasSubstr(text));
  }
  const Outcome version = runTrim({"--version"}, top.path());
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "velkaro-trim " VELKARO_VERSION "\n");
}

// --- The window and the command line over the same 20 songs ---

// Songs that differ where the cut could go wrong: length, rate, mode, with and without an Info
// header, VBR, ID3v2 in front and ID3v1 behind.
std::vector<std::string> makeTwentySongs(const std::string& folder) {
  const char* flags[] = {"",
                         "-t",
                         "--id3v2-only --tt Velkaro",
                         "--id3v1-only --tt Velkaro",
                         "-V 4",
                         "-V 7 -t",
                         "-m m -b 64",
                         "--resample 22.05 -b 32",
                         "--resample 32 -b 96 --add-id3v2 --tt Both",
                         "-b 320"};
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "song " + std::to_string(i) + (i % 3 == 0 ? ".MP3" : ".mp3");
    test_support::encodeSong(folder, 2.5 + 0.35 * i, flags[i % 10], name);
    names.push_back(name);
  }
  return names;
}

TEST(VelkaroTrim, TwentySongsGiveTheSameFilesAsTheWindow) {
  TempDir top;
  const std::string window = top / "window", line = top / "line";
  fs::create_directory(window);
  const std::vector<std::string> names = makeTwentySongs(window);
  fs::copy(window, line);
  const std::string head = "0.75", tail = "１.２５";

  Window program;
  program.choose(window + "/" + names.front(), head, tail);
  program.cutFolder();
  EXPECT_THAT(program.shown, IsEmpty());
  const Outcome run = runTrim({"--head", head, "--tail", tail, line}, top.path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto windowFiles = filesUnder(window + "/" + kOut);
  EXPECT_EQ(windowFiles.size(), 20u);
  const auto lineFiles = filesUnder(line + "/" + kOut);
  ASSERT_EQ(lineFiles.size(), windowFiles.size());
  for (const auto& [name, bytes] : windowFiles) {
    EXPECT_TRUE(sameBytes(lineFiles.at(name), bytes)) << name;
  }

  // The same songs one at a time, as "剪辑此文件" saves them.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string song = window + "/" + name;
    program.choose(song, head, tail);
    program.cutFile(top / "window.mp3");
    EXPECT_EQ(
        runTrim({"--head", head, "--tail", tail, song, "-o", top / "line.mp3"}, top.path()).code,
        0);
    EXPECT_TRUE(sameBytes(readFile(top / "line.mp3"), readFile(top / "window.mp3")));
    EXPECT_TRUE(sameBytes(readFile(top / "line.mp3"), windowFiles.at(name)));
  }
}

// Each item of the window's menu writes what velkaro-trim's flag writes, for "剪辑此文件" and for
// the folder batch; the seconds of an end cut at its silence are never read.
TEST(VelkaroTrim, WindowMenuOptionsWriteWhatTheFlagsWrite) {
  const struct {
    const char* what;
    std::vector<MenuItem> items;
    std::vector<std::string> flags;
    const char* head;
    const char* tail;
    const char* savedLine;  // the second line of "保存成功!"; empty for none
    PlayStretch previewed;  // the 2.6 s song keeps less than 6 s: "试听剪辑" plays all it keeps
  } cases[] = {
      {"精确到采样",
       {MenuItem::SampleAccurate},
       {"--sample-accurate"},
       "0.3",
       "0.45",
       "",
       {300, 2150}},
      {"剪掉开头的静音, the head field ignored",
       {MenuItem::HeadSilence},
       {"--head", "silence"},
       "99",
       "0.2",
       "剪去的静音：开头 0.350 秒",
       {350, 2400}},
      {"both ends, keeping 0 s, and the file's time",
       {MenuItem::HeadSilence, MenuItem::TailSilence, MenuItem::KeepSilence0, MenuItem::KeepTime},
       {"--head", "silence", "--tail", "silence", "--keep-silence", "0", "--keep-time"},
       "1",
       "1",
       "剪去的静音：开头 0.600 秒，结尾 0.800 秒",
       {600, 1800}},
      {"精确到采样 with 淡入 1 秒 and 淡出 2 秒, the fades ending on the samples kept",
       {MenuItem::SampleAccurate, MenuItem::FadeIn1, MenuItem::FadeOut2},
       {"--sample-accurate", "--fade-in", "1", "--fade-out", "2"},
       "0.3",
       "0.45",
       "",
       {300, 2150}},
      // A byte cut keeps whole frames of 1152 samples at 44.1 kHz: from the 7th (183 ms) to the
      // end of the 99th (2586 ms).
      {"音量统一到 -18 LUFS",
       {MenuItem::Normalize},
       {"--normalize"},
       "0.2",
       "0.1",
       "",
       {183, 2586}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir top;
    const std::string window = top / "window", line = top / "line";
    for (const std::string& folder : {window, line}) {
      fs::create_directory(folder);
      fs::copy_file(fixture("silence_edges.mp3"), folder + "/edges.mp3");
      fs::copy_file(fixture("cbr_info.mp3"), folder + "/tone.mp3");
      // An old time, so that a kept one shows.
      for (const char* name : {"/edges.mp3", "/tone.mp3"}) {
        fs::last_write_time(folder + name,
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
      }
    }
    Window program;
    for (const MenuItem item : c.items) program.menu(item);
    program.choose(window + "/edges.mp3", c.head, c.tail);
    program.menu(MenuItem::PreviewCut);
    EXPECT_THAT(program.previewed(), ::testing::ElementsAre(c.previewed));
    program.cutFile(top / "window.mp3");
    program.cutFolder();
    const std::string saved = std::string("保存成功!") + (*c.savedLine ? "\n" : "") + c.savedLine;
    EXPECT_THAT(program.shown, ::testing::ElementsAre(saved));

    std::vector<std::string> args;
    if (std::string(c.flags.front()) != "--head") args = {"--head", c.head};
    if (std::find(c.flags.begin(), c.flags.end(), "--tail") == c.flags.end()) {
      args.insert(args.end(), {"--tail", c.tail});
    }
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::vector<std::string> single = args;
    single.insert(single.end(), {line + "/edges.mp3", "-o", top / "line.mp3"});
    const Outcome one = runTrim(single, top.path());
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_TRUE(sameBytes(readFile(top / "window.mp3"), readFile(top / "line.mp3")));
    args.push_back(line);
    const Outcome batch = runTrim(args, top.path());
    EXPECT_EQ(batch.code, 0) << batch.err;
    const auto windowFiles = filesUnder(window + "/" + kOut);
    ASSERT_EQ(windowFiles.size(), 2u);
    for (const auto& [name, bytes] : windowFiles) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(sameBytes(bytes, readFile(line + "/" + kOut + "/" + name)));
    }
    const bool keepsTime =
        std::find(c.flags.begin(), c.flags.end(), "--keep-time") != c.flags.end();
    for (const auto& [output, song] : {std::pair{top / "window.mp3", window + "/edges.mp3"},
                                       {top / "line.mp3", line + "/edges.mp3"},
                                       {window + "/" + kOut + "/tone.mp3", window + "/tone.mp3"},
                                       {line + "/" + kOut + "/tone.mp3", line + "/tone.mp3"}}) {
      SCOPED_TRACE(output);
      EXPECT_EQ(modifiedNs(output) == modifiedNs(song), keepsTime);
    }
  }
}

// A cue sheet, in UTF-8 or in GBK, splits its recording into its tracks: "NN TITLE.mp3" with the
// characters a name cannot hold replaced, each tagged with its title, performer, album and number.
// A sheet of another recording, a track past the end or a sheet that is none writes nothing.
TEST(VelkaroTrim, ACueSheetNamesAndTagsEachTrackAndABadOneWritesNothing) {
  TempDir top;
  const std::string d = top / "d";
  fs::create_directories(d);
  fs::copy_file(fixture("cbr_info.mp3"), d + "/live.mp3");  // 2.5 s
  const auto sheet = [](const std::string& file, const std::string& last,
                        const std::string& sunny) {
    return "PERFORMER \"Band\"\nTITLE \"Live\"\nFILE \"" + file + "\" WAVE\n" +
           "  TRACK 01 AUDIO\n    TITLE \"One/Two\"\n    INDEX 01 00:00:00\n" +
           "  TRACK 02 AUDIO\n    TITLE \"Why?\"\n    PERFORMER \"Guest\"\n" +
           "    INDEX 00 00:00:30\n    INDEX 01 00:00:40\n" +
           "  TRACK 03 AUDIO\n    TITLE \"Time: 3\"\n    INDEX 01 00:01:05\n" +
           "  TRACK 04 AUDIO\n    TITLE \"" + sunny + "\"\n    INDEX 01 " + last + "\n";
  };
  writeFile(d + "/live.cue", sheet("live.wav", "00:01:60", "晴天"));
  writeFile(d + "/gbk.cue", sheet("live.wav", "00:01:60", "\xC7\xE7\xCC\xEC"));
  const std::vector<std::string> names = {"01 One_Two.mp3", "02 Why?.mp3", "03 Time: 3.mp3",
                                          "04 晴天.mp3"};
  const std::vector<std::string> titles = {"One/Two", "Why?", "Time: 3", "晴天"};
  for (const auto& [cue, folder] :
       {std::pair{"d/live.cue", d + "/" + kOut}, {"d/gbk.cue", top / "gbk"}}) {
    SCOPED_TRACE(cue);
    std::vector<std::string> args = {"--cue", cue, "d/live.mp3"};
    if (folder == top / "gbk") args.insert(args.end(), {"--output-dir", "gbk"});
    const Outcome run = runTrim(args, top.path());
    EXPECT_EQ(run.code, 0) << run.err;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string bytes = readFile(folder + "/" + names[i]);
      ASSERT_FALSE(bytes.empty()) << names[i];
      EXPECT_EQ(bytes.substr(0, 3), "ID3");
      const std::string tag = bytes.substr(0, 400);
      for (const std::string& text : {titles[i], std::string(i == 1 ? "Guest" : "Band"),
                                      std::string("Live"), std::to_string(i + 1) + "/4"}) {
        EXPECT_NE(tag.find(text), std::string::npos) << names[i] << ": " << text;
      }
    }
  }

  const struct {
    const char* what;
    std::string sheet;
    const char* err;
  } bad[] = {
      {"another recording", sheet("other.flac", "00:01:60", "x"),
       "CUE 表说的是另一个文件\"other.flac\""},
      {"a track past the end", sheet("live.wav", "00:03:00", "x"), "分割点超出了歌曲的长度"},
      {"no cue sheet", "garbage\n", "不是可以读取的 CUE 表"},
      {"neither UTF-8 nor GBK", sheet("live.wav", "00:01:60", "\xFF\xFF"),
       "既不是 UTF-8 也不是 GBK"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    writeFile(d + "/bad.cue", c.sheet);
    const Outcome run =
        runTrim({"--cue", "d/bad.cue", "d/live.mp3", "--output-dir", "bad"}, top.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(top / "bad"));
  }
}

}  // namespace
}  // namespace velkaro
