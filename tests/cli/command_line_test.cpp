/*
 * Runs the command-line trimmer on in-memory fakes and checks its exit code, its standard output
 * and error text, and the files it copies or folders it makes. A Rig bundles a FolderFiles file
 * system with a fake meter and player, and calls runCommandLine with captured streams and a clock
 * that moves half a second per call. windowCut drives the window's Program on the same fakes, so a
 * cut from the command line can be compared byte for byte with the window's. FolderRig and TreeRig
 * add fixed folder layouts, and most cases build a fresh rig so no state carries between them.
 */
#include "cli/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <sstream>

#include "core/folder_batch.h"
#include "tests/support/fakes.h"
#include "window/main_window_layout.h"
#include "window/program.h"

namespace velkaro {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

// Output folder name with its trailing slash, so "/m/" + kOut + "A.mp3" spells a full target path
// and written() can spot outputs by substring.
const std::string kOut = "剪辑后的文件/";

// Bytes run first, first+1, … and wrap at 256 because they are uint8_t; for example size 3 from 0
// gives 0,1,2. Since every position differs, two cuts that keep different byte ranges never
// compare equal.
Bytes countingBytes(std::size_t size, std::uint8_t first = 0) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Lowercases only ASCII letters of the last four bytes, so "c d.Mp3" and "b.MP3" match while
// multibyte names are compared as they stand; names shorter than four bytes never match.
bool endsWithMp3(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return tail == ".mp3";
}

// Files in memory where a search lists the files directly in the searched folder whose names end
// in ".mp3" in any letter case, in name order, as a folder on disk would.
class FolderFiles : public fake::FakeFileSystem {
 public:
  SearchStart findFirst(const std::string& pattern) override {
    patterns.push_back(pattern);
    const std::string folder = pattern.substr(0, pattern.size() - std::string("*.mp3").size());
    std::deque<std::string> names;
    for (const auto& [path, bytes] : files) {
      if (!path.starts_with(folder)) continue;
      const std::string name = path.substr(folder.size());
      // A '/' left in the name means the file sits in a subfolder, as /m/sub/deep.mp3 does, and it
      // is skipped.
      if (name.find('/') == std::string::npos && endsWithMp3(name)) names.push_back(name);
    }
    SearchStart start;
    if (!names.empty()) {
      start.name = names.front();
      names.pop_front();
    }
    start.search = std::make_unique<fake::FakeSearch>(std::move(names), openSearches);
    return start;
  }
  // A folder made is there for the next run to find.
  FileError createDirectory(const std::string& path) override {
    // Paths arrive with a trailing slash; the recorded folder drops it, matching how addFolder
    // stores folders, so a second run on the same rig sees the output folder as an existing
    // subfolder.
    const FileError error = FakeFileSystem::createDirectory(path);
    if (error == FileError::None) folders.insert(path.substr(0, path.size() - 1));
    return error;
  }
};

// One run's exit code and everything it wrote to each stream.
struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// The command line on fakes: a folder /m/ of songs 10 s long, 10 000 bytes each unless told.
struct Rig {
  // A song must be known to all three fakes: the bytes for copying, the length for measuring and
  // the player for the window's loadSong. Otherwise the window and the command line could judge
  // the same path differently.
  void addSong(const std::string& path, std::int32_t lengthMs = 10'000, std::size_t size = 10'000) {
    files.files[path] = countingBytes(size);
    meter.lengths[path] = lengthMs;
    player.playable.insert(path);
  }
  void addFolder(const std::string& folder) { files.folders.insert(folder); }

  // Each call to the clock adds 0.5 and returns the new value, so the first reading is 0.5 and
  // elapsed times and speeds repeat exactly between runs. 40 is the terminal width that the
  // progress tests rely on.
  Outcome run(std::vector<std::string> args) {
    std::ostringstream out, err;
    double clock = 0;
    const CommandLinePorts ports{
        meter, files, out, err, terminal, 40, [&clock] { return clock += 0.5; }, {}};
    const int code = runCommandLine(args, ports);
    return {code, out.str(), err.str()};
  }

  // The window's "剪辑此文件" on the same fakes: the song chosen, the seconds typed, `target`
  // picked in the save dialog. Gives the message it showed.
  std::string windowCut(const std::string& song, const std::string& head, const std::string& tail,
                        const std::string& target) {
    // The other ports are fresh per call and only player, meter and files are shared with run(),
    // so the window's output lands in the same file system a later comparison reads.
    fake::FakeControls controls;
    fake::FakeFileDialog dialog;
    fake::FakeMessageBox messages;
    fake::FakeProcess process;
    Program program({player, meter, files, dialog, messages, process});
    program.attach(controls);
    program.loadSong(song);
    controls.texts[Control::HeadField] = head;
    controls.texts[Control::TailField] = tail;
    // Queued before cutFile so the save dialog that cutFile opens answers with the target instead
    // of being cancelled.
    dialog.answers.emplace_back(target);
    program.cutFile();
    // Gives an empty string when the cut showed no message at all.
    return messages.shown.empty() ? std::string() : messages.shown.back().text;
  }

  bool exists(const std::string& path) const { return files.files.contains(path); }

  // Declared before meter because meter is built with a reference to files, and members are
  // initialized in declaration order.
  FolderFiles files;
  fake::FakeMeter meter{files};
  fake::FakePlayer player;
  bool terminal = false;
};

// --- Usage ---

TEST(CommandLineUsage, MistakesInTheCommandWriteNothingAndExitWithTwo) {
  // Each mistake is paired with a fragment of its message; a fragment is enough where the rest of
  // the sentence is checked by another case.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : {
           Case{{}, "请给出歌曲或文件夹"},
           Case{{"--head"}, "选项缺少值或给了多次"},
           Case{{"--head", "1", "--head", "2", "/m/a.mp3"}, "选项缺少值或给了多次"},
           Case{{"--bogus", "/m/a.mp3"}, "不认识的选项：--bogus（"},
           Case{{"--head", "1", "-leading.mp3"}, "不认识的选项：-leading.mp3（"},
           Case{{"--length", "--head", "1", "/m/a.mp3"}, "--length 不能和"},
           Case{{"--length", "-o", "x.mp3", "/m/a.mp3"}, "--length 不能和"},
           Case{{"-o", "x.mp3", "--output-dir", "/out", "/m/a.mp3"},
                "-o 和 --output-dir 不能一起使用"},
           Case{{"-o", "/x.mp3", "/m/a.mp3", "/m/b.mp3"}, "-o 只能和一首歌曲一起使用"},
           Case{{"-o", "/x.mp3", "/m"}, "-o 需要一首歌曲，\"/m\" 是文件夹"},
           Case{{"--output-dir", "/out", "/m", "/n/c.mp3"},
                "--output-dir 只能用于一个文件夹，这里有 2 个"},
           Case{{"--output-dir", "/m/", "/m/a.mp3"}, "--output-dir 不能是歌曲所在的文件夹"},
           Case{{"--output-dir", "", "/m/a.mp3"}, "--output-dir 不能为空"},
           // Seconds the window's fields could never hold.
           Case{{"--head", "-2", "/m/a.mp3"}, "--head 的值\"-2\"不是秒数"},
           Case{{"--tail", "nan", "/m/a.mp3"}, "--tail 的值\"nan\"不是秒数"},
           Case{{"--gain", "97", "/m/a.mp3"}, "--gain 的值\"97\"不是 -96 到 96 之间的分贝数"},
           Case{{"--gain", "1e1", "/m/a.mp3"}, "--gain 的值\"1e1\"不是"},
           Case{{"--gain", "", "/m/a.mp3"}, "--gain 的值\"\"不是"},
           // The loudness and the fades.
           Case{{"--normalize=-71", "/m/a.mp3"}, "--normalize 的值\"-71\"不是 -70 到 0 之间的响度"},
           Case{{"--normalize=loud", "/m/a.mp3"}, "--normalize 的值\"loud\"不是"},
           Case{{"--normalize", "--gain", "3", "/m/a.mp3"}, "--gain 和 --normalize 不能一起使用"},
           Case{{"--album", "/m/"}, "--allow-clipping 和 --album 只能和 --normalize 一起使用"},
           Case{{"--allow-clipping", "--gain", "3", "/m/"}, "只能和 --normalize 一起使用"},
           Case{{"--normalize", "--album", "/m/a.mp3", "-o", "/x.mp3"},
                "--album 用于文件夹，不能和 -o 一起使用"},
           Case{{"--fade-in", "-1", "/m/a.mp3"}, "--fade-in 的值\"-1\"不是秒数"},
           Case{{"--fade-out", "x", "/m/a.mp3"}, "--fade-out 的值\"x\"不是秒数"},
           Case{{"--length", "--normalize", "/m/a.mp3"}, "--length 不能和"},
           Case{{"--length", "--fade-out", "2", "/m/a.mp3"}, "--length 不能和"},
           // Split points: increasing times after zero, as seconds or clock times.
           Case{{"--split-at", "5,3", "/m/a.mp3"},
                "--split-at 的值\"5,3\"不是逗号分隔、逐个增大的时间"},
           Case{{"--split-at", "0,3", "/m/a.mp3"}, "--split-at 的值\"0,3\"不是"},
           Case{{"--split-at", "1:60", "/m/a.mp3"}, "--split-at 的值\"1:60\"不是"},
           Case{{"--split-at", "1.5:30", "/m/a.mp3"}, "--split-at 的值\"1.5:30\"不是"},
           Case{{"--split-at", "1,,2", "/m/a.mp3"}, "--split-at 的值\"1,,2\"不是"},
           Case{{"--split-at", "1:2:3:4", "/m/a.mp3"}, "--split-at 的值\"1:2:3:4\"不是"},
           Case{{"--split-at", "5", "--head", "1", "/m/a.mp3"}, "--split-at 和 --cue 不能和"},
           Case{{"--split-at", "5", "/m/a.mp3", "-o", "/x.mp3"}, "--split-at 和 --cue 不能和"},
           Case{{"--split-at", "5", "/m/a.mp3", "/m/b.mp3"},
                "--split-at 和 --cue 只能和一首歌曲一起使用"},
           Case{{"--split-at", "5", "--cue", "a.cue", "/m/a.mp3"},
                "--split-at 和 --cue 不能一起使用"},
           Case{{"--cue", "", "/m/a.mp3"}, "--cue 不能为空"},
           Case{{"--cue", "a.cue", "--fade-in", "1", "/m/a.mp3"}, "--split-at 和 --cue 不能和"},
           Case{{"--split-at", "5", "/m"}, "--split-at 和 --cue 需要一首歌曲，\"/m\" 是文件夹"},
           Case{{"--tail", "inf", "/m/a.mp3"}, "--tail 的值\"inf\"不是秒数"},
           Case{{"--head", "1e400", "/m/a.mp3"}, "--head 的值\"1e400\"不是秒数"},
           Case{{"--head", "", "/m/a.mp3"}, "--head 的值\"\"不是秒数"},
           Case{{"--head", "1,5", "/m/a.mp3"}, "--head 的值\"1,5\"不是秒数"},
           Case{{"--head", "0x10", "/m/a.mp3"}, "--head 的值\"0x10\"不是秒数"},
           Case{{"--head", "1..5", "/m/a.mp3"}, "--head 的值\"1..5\"不是秒数"},
           Case{{"--head", "abc", "/m/a.mp3"}, "--head 的值\"abc\"不是秒数"},
           // The silence options, and thresholds outside -120..0 dB.
           Case{{"--keep-silence", "1", "/m/a.mp3"}, "--keep-silence 和 --silence-below 只能和"},
           Case{{"--silence-below", "-60", "--head", "2", "/m/a.mp3"},
                "--keep-silence 和 --silence-below 只能和"},
           Case{{"--head", "silence", "--keep-silence", "-1", "/m/a.mp3"},
                "--keep-silence 的值\"-1\"不是秒数"},
           Case{{"--length", "--head", "silence", "/m/a.mp3"}, "--length 不能和"},
           Case{{"--length", "--silence-below", "-60", "/m/a.mp3"}, "--length 不能和"},
           Case{{"--head", "silence", "--silence-below", "-121", "/m/a.mp3"},
                "--silence-below 的值\"-121\"不是 -120 到 0 之间的分贝数"},
           Case{{"--tail", "silence", "--silence-below", "3", "/m/a.mp3"},
                "--silence-below 的值\"3\"不是"},
           Case{{"--tail", "silence", "--silence-below", "nan", "/m/a.mp3"},
                "--silence-below 的值\"nan\"不是"},
           Case{{"--tail", "silence", "--silence-below", "-6e1", "/m/a.mp3"},
                "--silence-below 的值\"-6e1\"不是"},
           Case{{"--tail", "silent", "/m/a.mp3"}, "--tail 的值\"silent\"不是秒数"},
           // The parser's own messages quote what was typed, escape sequences shown as text.
           Case{{"--json=\x1b[31m", "/m/a.mp3"}, "\\x1b[31m"},
       }) {
    // Every case gets real songs and two folders, so any refusal comes from the arguments alone
    // and not from a path that does not exist.
    Rig rig;
    rig.addFolder("/m");
    rig.addFolder("/n");
    rig.addSong("/m/a.mp3");
    rig.addSong("/m/b.mp3");
    rig.addSong("/n/c.mp3");
    const Outcome run = rig.run(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_THAT(run.err, HasSubstr(c.err));
    EXPECT_THAT(run.err, HasSubstr("运行 velkaro-trim --help 查看用法。"));
    // No raw ESC byte may reach standard error, including the case whose option value carries an
    // escape sequence.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    // A usage mistake stops the run before any copy or folder creation.
    EXPECT_THAT(rig.files.copies, IsEmpty());
    EXPECT_THAT(rig.files.directories, IsEmpty());
  }
}

TEST(CommandLineUsage, HelpAndVersionGoToStandardOutput) {
  Rig rig;
  const Outcome help = rig.run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: velkaro-trim"));
  EXPECT_THAT(help.out, HasSubstr("--output-dir"));
  EXPECT_THAT(help.out, HasSubstr("剪辑后的文件"));
  EXPECT_EQ(help.err, "");
  const Outcome version = rig.run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_THAT(version.out, StartsWith("velkaro-trim "));
  // Neither help nor version may touch the file system.
  EXPECT_THAT(rig.files.copies, IsEmpty());
}

// --- One song, as "剪辑此文件" saves it ---

// The same song, seconds and playing time give the bytes and the message of the window's cut.
TEST(CommandLineOneSong, WritesWhatTheWindowSavesAndSaysWhatItSays) {
  struct Case {
    const char* name;
    std::int32_t lengthMs;
    std::pair<std::int64_t, std::int64_t> tags;
    std::string head;
    std::string tail;
    bool failingTarget;
    int code;
    std::string message;  // the window's; none from the command line when the song was saved
  };
  // The limit is exact: with a 180 s song, 100 + 81 = 181 s is more than the song and gives the
  // "待剪切时间" message, while 100 + 80 = 180 s fits but leaves nothing, which gives the other
  // message.
  for (const Case& c : {
           Case{"plain", 10'000, {0, 0}, "1", "2", false, 0, "保存成功!"},
           Case{"no seconds", 10'000, {0, 0}, "0", "0", false, 0, "保存成功!"},
           Case{"full-width digits", 10'000, {0, 0}, "１.５", "０.２５", false, 0, "保存成功!"},
           Case{"tagged", 10'000, {300, 128}, "0.5", "0.25", false, 0, "保存成功!"},
           Case{"spaces and a bare point", 10'000, {0, 0}, " .5 ", "2.", false, 0, "保存成功!"},
           Case{"too long to drop",
                180'000,
                {0, 0},
                "100",
                "81",
                false,
                1,
                "请正确填写待剪切时间！"},
           Case{"nothing left", 180'000, {0, 0}, "100", "80", false, 1, "请选择要剪切部分数据!"},
           Case{"target cannot be written", 10'000, {0, 0}, "1", "1", true, 1, "保存失败!"},
       }) {
    SCOPED_TRACE(c.name);
    // Two rigs so the window's save and the command line's write land in separate file systems
    // whose outputs can then be compared.
    Rig window, line;
    for (Rig* rig : {&window, &line}) {
      rig->addSong("/m/song.mp3", c.lengthMs);
      // Tags are given to the meter only when there are any; the {0, 0} cases leave the meter's
      // default untouched.
      if (c.tags.first + c.tags.second > 0) rig->meter.tags["/m/song.mp3"] = c.tags;
      if (c.failingTarget) rig->files.failingTargets.insert("/o/cut.mp3");
    }
    EXPECT_EQ(window.windowCut("/m/song.mp3", c.head, c.tail, "/o/cut.mp3"), c.message);
    const Outcome run =
        line.run({"--head", c.head, "--tail", c.tail, "/m/song.mp3", "-o", "/o/cut.mp3"});
    EXPECT_EQ(run.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(run.err, "");
      ASSERT_TRUE(line.exists("/o/cut.mp3"));
      EXPECT_EQ(line.files.files["/o/cut.mp3"], window.files.files["/o/cut.mp3"]);
    } else {
      // On failure the window's message is the first line of standard error, with detail after it,
      // and no target file is left behind.
      EXPECT_THAT(run.err, StartsWith(c.message + "\n"));
      EXPECT_FALSE(line.exists("/o/cut.mp3"));
    }
    EXPECT_EQ(run.out, "");
  }
}

// A song another program changes while it is copied is not written, and the record says so.
TEST(CommandLineOneSong, ASongChangedDuringTheCopyIsNotWritten) {
  Rig rig;
  rig.addSong("/m/song.mp3");
  // Runs inside the fake copy, halving the source from 10 000 to 5000 bytes while it is read.
  rig.files.duringCopy = [&rig] { rig.files.files["/m/song.mp3"].resize(5000); };
  const Outcome run =
      rig.run({"--json", "--head", "1", "--tail", "1", "/m/song.mp3", "-o", "/o/cut.mp3"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "保存失败!\n/o/cut.mp3：剪辑时歌曲被改动了\n");
  EXPECT_THAT(run.out, HasSubstr("\"result\":\"song-changed\""));
  EXPECT_FALSE(rig.exists("/o/cut.mp3"));
}

TEST(CommandLineOneSong, ASongTheWindowCouldNotOpenIsRefusedWithItsReason) {
  Rig rig;
  // Bytes with no length known to the fake meter: the file exists but is refused as not MP3, while
  // a path with no bytes at all cannot be read.
  rig.files.files["/m/fake.mp3"] = countingBytes(100);
  Outcome run = rig.run({"/m/fake.mp3", "-o", "/o/cut.mp3"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "/m/fake.mp3：不是MP3文件\n");
  run = rig.run({"/m/missing.mp3", "-o", "/o/cut.mp3"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "/m/missing.mp3：无法读取\n");
  EXPECT_THAT(rig.files.copies, IsEmpty());
}

// A level change needs the song's Layer III frames; a song whose frames are not known is refused
// with the reason, alone or in a folder, and nothing is written.
TEST(CommandLineOneSong, AGainTheFramesDoNotAllowIsRefusedWithItsReason) {
  // The fake meter is given no frame data for a.mp3, so every level change is refused, whether the
  // song is named alone or reached through its folder.
  Rig rig;
  rig.addSong("/m/a.mp3");
  rig.addFolder("/m");
  Outcome run = rig.run({"--gain", "-6", "/m/a.mp3", "-o", "/o/cut.mp3"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "/m/a.mp3：不能无损改变音量（只有 MPEG Layer III 的歌曲可以，Layer I/II "
            "和自由格式的不行）\n");
  run = rig.run({"--gain", "3", "--json", "/m/"});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.out, HasSubstr("\"result\":\"no-level-change\""));
  // A fade or a loudness is a change of level as well.
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{"--fade-in", "2"}, {"--fade-out", "0.5"}, {"--normalize"}}) {
    std::vector<std::string> args = asked;
    // The same target and switches for each of the three ways to ask for a level change.
    args.insert(args.end(), {"--json", "/m/a.mp3", "-o", "/o/cut.mp3"});
    run = rig.run(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.out, HasSubstr("\"result\":\"no-level-change\""));
  }
  EXPECT_THAT(rig.files.copies, IsEmpty());
}

TEST(CommandLineOneSong, TooLongToDropNamesTheSongsPlayingTime) {
  Rig rig;
  rig.addSong("/m/song.mp3", 65'000);
  const Outcome run = rig.run({"--head", "60", "--tail", "6", "/m/song.mp3", "-o", "/o/cut.mp3"});
  // 60 + 6 = 66 s is more than the 65 s song, and the playing time 65 000 ms is shown as 01:05.
  EXPECT_EQ(run.err, "请正确填写待剪切时间！\n/m/song.mp3：歌曲总时间:01:05\n");
}

TEST(CommandLineOneSong, DryRunAndJsonDescribeTheCutAndWriteOnlyWithoutDryRun) {
  Rig rig;
  rig.addSong("/m/song.mp3", 10'000, 10'000);
  // The expected offset and count come from planCut on the same meter and files, so the test
  // follows whatever range the planner picks.
  const CutPlan plan = planCut(rig.meter.measure("/m/song.mp3"), readTrimSeconds("1", "2"),
                               rig.files, "/m/song.mp3");
  const std::string range =
      std::to_string(plan.audio.offset) + ",\"count\":" + std::to_string(plan.audio.count);

  // -n prints the plan line that --dry-run prints and leaves the target unwritten.
  Outcome run = rig.run({"--head", "1", "--tail", "2", "/m/song.mp3", "-o", "/o/cut.mp3", "-n"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "00:10  10000 ms  起点 " + std::to_string(plan.audio.offset) + "  字节数 " +
                         std::to_string(plan.audio.count) + "  /m/song.mp3 -> /o/cut.mp3\n");
  EXPECT_FALSE(rig.exists("/o/cut.mp3"));

  run = rig.run({"--head", "1", "--tail", "2", "/m/song.mp3", "-o", "/o/cut.mp3", "--json"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out,
            "{\"path\":\"/m/song.mp3\",\"target\":\"/o/cut.mp3\",\"lengthMs\":10000,\"start\":" +
                range + ",\"result\":\"written\"}\n");
  EXPECT_TRUE(rig.exists("/o/cut.mp3"));

  // Dropping 11 s from a 10 s song is refused with too-short and exit code 1.
  run = rig.run({"--head", "11", "/m/song.mp3", "-o", "/o/cut2.mp3", "--json"});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.out, HasSubstr("\"result\":\"too-short\"}\n"));
}

// --- Folders, as the batch button trims them ---

// A folder like the ones people trim: names in any letter case, a subfolder, a file that is no
// MP3 under an .mp3 name, a song shorter than the seconds to drop, and a text file.
struct FolderRig : Rig {
  // Of these only A.mp3, b.MP3, c d.Mp3, fake.mp3 and short.mp3 sit directly in /m with an .mp3
  // ending; deep.mp3 is one level down and notes.txt has another ending.
  FolderRig() {
    addFolder("/m");
    addFolder("/m/sub");
    addSong("/m/A.mp3");
    addSong("/m/b.MP3");
    addSong("/m/c d.Mp3");
    addSong("/m/sub/deep.mp3");
    addSong("/m/short.mp3", 1'000);
    files.files["/m/fake.mp3"] = countingBytes(50);
    files.files["/m/notes.txt"] = countingBytes(50);
  }
  // Anything under an output folder or under /out counts as written, in the order files iterates.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files.files) {
      if (path.find(kOut) != std::string::npos || path.starts_with("/out")) names.push_back(path);
    }
    return names;
  }
};

TEST(CommandLineFolder, TrimsWhatTheBatchTrimsAndListsEveryFailureAtTheEnd) {
  // short.mp3 lasts 1 s, and 1 + 0.5 = 1.5 s to drop is more than that, so it is listed beside
  // fake.mp3 while the three others are cut.
  const std::string failures =
      "2首歌曲没有剪辑：\n/m/fake.mp3：不是MP3文件\n/m/short.mp3：歌曲不比要减去的秒数长\n";
  const std::vector<std::string> outputs{"/m/" + kOut + "A.mp3", "/m/" + kOut + "b.MP3",
                                         "/m/" + kOut + "c d.Mp3"};
  struct Case {
    std::vector<std::string> paths;
  };
  // Naming a song cuts its whole folder, so every case, however the folder is reached, gives the
  // same three outputs and the same failures.
  for (const Case& c : {
           Case{{"/m"}},
           Case{{"/m/"}},
           Case{{"/m/A.mp3"}},
           // A song whose folder is already named is not trimmed twice.
           Case{{"/m/A.mp3", "/m/b.MP3", "/m", "/m//"}},
           // A song that is no MP3 gets no length test; the batch lists it.
           Case{{"/m/fake.mp3"}},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.paths));
    FolderRig rig;
    std::vector<std::string> args{"--head", "1", "--tail", "0.5"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    const Outcome run = rig.run(args);
    // Exit code 1 comes from the two songs that were not cut, even though the rest were written.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, failures);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(rig.written(), outputs);
    EXPECT_EQ(rig.files.copies.size(), 3u);
  }
}

// A name with a newline or an escape sequence neither splits the list of failures nor drives the
// terminal.
TEST(CommandLineFolder, NamesOnStandardErrorAreShownSafely) {
  FolderRig rig;
  // A song name holding a line break and an escape sequence that would clear the screen.
  rig.files.files["/m/evil\n\x1b[2J.mp3"] = countingBytes(50);
  const Outcome run = rig.run({"--head", "1", "/m"});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("\n/m/evil\\n\\x1b[2J.mp3：不是MP3文件\n"));
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

TEST(CommandLineFolder, OutputsAreTheBatchsOwn) {
  FolderRig cli, window;
  // The head is a full-width digit; the batch must read it the same way readTrimSeconds reads it
  // below for the window's batch.
  cli.run({"--head", "１", "--tail", "0.5", "/m/A.mp3"});
  BatchObserver quiet;
  BatchJob job;
  job.folder = "/m/";
  job.outputFolder = "/m/" + kOut;
  job.seconds = readTrimSeconds("１", "0.5");
  runFolderBatch(window.meter, window.files, job, quiet);
  // Compares every file in both file systems, outputs included, so any extra file or byte
  // difference fails.
  EXPECT_EQ(cli.files.files, window.files.files);
}

TEST(CommandLineFolder, SecondsThatDoNotFitTheNamedSongStopEverythingBeforeAnyWrite) {
  FolderRig rig;
  rig.addFolder("/n");
  rig.addSong("/n/fine.mp3");
  // --head 2 does not fit the 1 s short.mp3 named here, and each missing path is reported as well;
  // /n/fine.mp3 is not cut either.
  const Outcome run = rig.run({"--head", "2", "/n", "/m/short.mp3", "/m/gone.mp3", "/gone"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "请正确填写待剪切时间！\n/m/short.mp3：歌曲总时间:00:01\n"
            "/m/gone.mp3：找不到这首歌曲或文件夹\n/gone：找不到这首歌曲或文件夹\n");
  EXPECT_THAT(rig.files.copies, IsEmpty());
  EXPECT_THAT(rig.files.directories, IsEmpty());
}

// Each song named is measured once, to try the seconds against it; its folder's batch takes that
// measure, here and in a dry run alike, also where the song was let go while its folder waited.
TEST(CommandLineFolder, ANamedSongIsMeasuredOnce) {
  // Both with and without a dry run, b.MP3 is measured for the seconds check and again by its
  // folder's batch unless that measure is reused.
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun);
    FolderRig rig;
    rig.addFolder("/n");
    rig.addSong("/n/c.mp3");
    std::vector<std::string> args{"--head", "1", "/m/b.MP3", "/n/c.mp3"};
    if (dryRun) args.emplace_back("-n");
    rig.run(args);
    const auto measures = [&](const std::string& path) {
      return std::count(rig.meter.measured.begin(), rig.meter.measured.end(), path);
    };
    // A.mp3 is never named, but it is in b.MP3's folder, so the batch must still measure it
    // exactly once.
    for (const char* path : {"/m/b.MP3", "/m/A.mp3", "/n/c.mp3"}) {
      EXPECT_EQ(measures(path), 1) << path;
    }
    EXPECT_EQ(rig.exists("/m/" + kOut + "b.MP3"), !dryRun);
    EXPECT_EQ(rig.exists("/n/" + kOut + "c.mp3"), !dryRun);
  }
}

TEST(CommandLineFolder, EachFolderGetsItsOwnOutputFolder) {
  FolderRig rig;
  rig.addFolder("/n");
  rig.addSong("/n/A.mp3", 20'000);
  // Without --head or --tail nothing is dropped, so each output must equal its song byte for byte;
  // folders are made in the order named.
  const Outcome run = rig.run({"/n", "/m/A.mp3"});
  EXPECT_EQ(run.code, 1);  // the fake of /m
  EXPECT_EQ(rig.files.files["/n/" + kOut + "A.mp3"], rig.files.files["/n/A.mp3"]);
  EXPECT_EQ(rig.files.files["/m/" + kOut + "A.mp3"], rig.files.files["/m/A.mp3"]);
  EXPECT_THAT(rig.files.directories, ElementsAre("/n/" + kOut, "/m/" + kOut));
}

TEST(CommandLineFolder, OutputDirectoryIsMadeWithItsParentsAndHoldsTheSongsDirectly) {
  FolderRig rig;
  const Outcome run = rig.run({"--head", "1", "/m", "--output-dir", "/out/new/cuts"});
  EXPECT_EQ(run.code, 1);
  // Each missing parent is created in turn, from the outermost folder down.
  EXPECT_THAT(rig.files.directories, ElementsAre("/out/", "/out/new/", "/out/new/cuts/"));
  EXPECT_EQ(rig.written(), (std::vector<std::string>{"/out/new/cuts/A.mp3", "/out/new/cuts/b.MP3",
                                                     "/out/new/cuts/c d.Mp3"}));
}

TEST(CommandLineFolder, OutputFolderThatCannotBeMadeIsReported) {
  FolderRig rig;
  // Every createDirectory fails, so the batch must stop before writing a single song.
  rig.files.failDirectories = true;
  const Outcome run = rig.run({"/m"});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, StartsWith("无法创建文件夹\"/m/" + kOut +
                                  "\"（没有写入权限），没有剪辑任何歌曲。\n"));
  EXPECT_THAT(rig.written(), IsEmpty());
}

TEST(CommandLineFolder, WriteFailuresAreListedAndTheRunGoesOn) {
  FolderRig rig;
  rig.files.failingTargets.insert("/m/" + kOut + "b.MP3");
  const Outcome run = rig.run({"/m"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "2首歌曲没有剪辑：\n/m/b.MP3：无法写入\n/m/fake.mp3：不是MP3文件\n");
  // short.mp3 is written too, because with no seconds to drop it is not too short.
  EXPECT_EQ(rig.written().size(), 3u);  // A, "c d" and the short song, kept whole at 0 s
}

TEST(CommandLineFolder, FolderWithoutSongsIsNoFailure) {
  Rig rig;
  rig.addFolder("/empty");
  // No songs means no output folder is made and the exit code is 0.
  const Outcome run = rig.run({"--head", "3", "/empty"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(rig.files.directories, IsEmpty());
}

TEST(CommandLineFolder, DryRunListsEverySongAndWritesNothing) {
  FolderRig rig;
  // A.mp3, b.MP3 and c d.Mp3 are the same size and length, so one planned range stands for all
  // three lines below.
  const CutPlan plan =
      planCut(rig.meter.measure("/m/A.mp3"), readTrimSeconds("1", "0"), rig.files, "/m/A.mp3");
  const std::string kept = "起点 " + std::to_string(plan.audio.offset) + "  字节数 " +
                           std::to_string(plan.audio.count) + "  ";
  const Outcome run = rig.run({"--head", "1", "--dry-run", "/m"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "00:10  10000 ms  " + kept + "/m/A.mp3 -> /m/" + kOut + "A.mp3\n" +
                         "00:10  10000 ms  " + kept + "/m/b.MP3 -> /m/" + kOut + "b.MP3\n" +
                         "00:10  10000 ms  " + kept + "/m/c d.Mp3 -> /m/" + kOut + "c d.Mp3\n" +
                         "00:00  0 ms  不会剪辑：不是MP3文件  /m/fake.mp3\n" +
                         "00:01  1000 ms  不会剪辑：歌曲不比要减去的秒数长  /m/short.mp3\n");
  EXPECT_THAT(run.err, StartsWith("2首歌曲不会剪辑：\n"));
  EXPECT_THAT(rig.files.copies, IsEmpty());
  EXPECT_THAT(rig.files.directories, IsEmpty());
}

TEST(CommandLineFolder, JsonGivesOneObjectPerSongWithAStableResult) {
  FolderRig rig;
  rig.files.failingTargets.insert("/m/" + kOut + "b.MP3");
  const CutPlan plan =
      planCut(rig.meter.measure("/m/A.mp3"), readTrimSeconds("1", "0"), rig.files, "/m/A.mp3");
  const Outcome run = rig.run({"--head", "1", "--json", "/m"});
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One line per song listed in /m, in name order: A, b, c d, fake, short.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "{\"path\":\"/m/A.mp3\",\"target\":\"/m/" + kOut +
                "A.mp3\",\"lengthMs\":10000,\"start\":" + std::to_string(plan.audio.offset) +
                ",\"count\":" + std::to_string(plan.audio.count) + ",\"result\":\"written\"}");
  EXPECT_THAT(lines[1], HasSubstr("\"result\":\"cannot-write\"}"));
  EXPECT_THAT(lines[2], HasSubstr("\"result\":\"written\"}"));
  // A file that is not MP3 still gets a full record, with zero length and an empty range.
  EXPECT_THAT(lines[3],
              HasSubstr("\"lengthMs\":0,\"start\":0,\"count\":0,\"result\":\"not-mp3\"}"));
  EXPECT_THAT(lines[4], HasSubstr("\"result\":\"too-short\"}"));
  EXPECT_THAT(rig.run({"--head", "1", "--json", "--dry-run", "/m/A.mp3"}).out,
              HasSubstr("\"result\":\"would-write\"}"));
}

// --- Folder trees ---

// /t holds songs three levels deep, the output folder of an earlier run, a link back to itself
// and a folder that cannot be read.
struct TreeRig : Rig {
  // /t/loop is recorded as a link to a folder and /t/locked cannot be read, so a recursive walk
  // must not follow the first and must report the second.
  TreeRig() {
    for (const char* folder : {"/t", "/t/x", "/t/x/y", "/t/x/y/z", "/t/loop", "/t/locked"}) {
      addFolder(folder);
    }
    for (const char* song : {"/t/a.mp3", "/t/x/x1.mp3", "/t/x/y/y1.mp3", "/t/x/y/z/z1.mp3",
                             "/t/locked/l.mp3", "/t/loop/a.mp3"}) {
      addSong(song);
    }
    // Drops the trailing slash of kOut because addFolder takes folder paths without one.
    addFolder("/t/" + kOut.substr(0, kOut.size() - 1));
    addSong("/t/" + kOut + "a.mp3");  // left by an earlier run
    files.folderLinks.insert("/t/loop");
    files.unreadableFolders["/t/locked"] = FileError::NoPermission;
  }
  std::set<std::string> paths() const {
    std::set<std::string> all;
    for (const auto& [path, bytes] : files.files) all.insert(path);
    return all;
  }
};

TEST(CommandLineTree, RecursiveCutsEverySongOnceAndNeverEntersAnOutputFolder) {
  // Expected on standard error for every walk that reaches /t/locked, and the only reason such a
  // run ends with exit code 1.
  const std::string locked =
      "无法读取文件夹\"/t/locked/\"（没有读取权限），其中的歌曲和文件夹没有剪辑。\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::set<std::string> written;  // the targets of the copies, in each of two runs
    std::string err;
  } cases[] = {
      {"each folder into its own output folder",
       {"-r", "/t"},
       {"/t/" + kOut + "a.mp3", "/t/x/" + kOut + "x1.mp3", "/t/x/y/" + kOut + "y1.mp3",
        "/t/x/y/z/" + kOut + "z1.mp3"},
       locked},
      {"the tree mirrored under --output-dir",
       {"--recursive", "/t", "--output-dir", "/o"},
       {"/o/a.mp3", "/o/x/x1.mp3", "/o/x/y/y1.mp3", "/o/x/y/z/z1.mp3"},
       locked},
      {"a mirror inside the tree is not entered",
       {"-r", "/t/x", "--output-dir", "/t/x/mirror"},
       {"/t/x/mirror/x1.mp3", "/t/x/mirror/y/y1.mp3", "/t/x/mirror/y/z/z1.mp3"},
       ""},
      {"a folder named inside another's tree is cut once",
       {"-r", "/t/x", "/t/x/y"},
       {"/t/x/" + kOut + "x1.mp3", "/t/x/y/" + kOut + "y1.mp3", "/t/x/y/z/" + kOut + "z1.mp3"},
       ""},
      {"without -r only the folder itself", {"/t"}, {"/t/" + kOut + "a.mp3"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeRig rig;
    const std::set<std::string> before = rig.paths();
    // The second run on the same rig meets the output folders of the first and must cut the same
    // songs again without entering them.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      rig.files.copies.clear();
      const Outcome outcome = rig.run(c.args);
      EXPECT_EQ(outcome.code, c.err.empty() ? 0 : 1);
      EXPECT_EQ(outcome.err, c.err);
      std::set<std::string> targets;
      for (const std::string& copy : rig.files.copies) {
        // Each copy record reads "source -> target"; only the part after the arrow is kept.
        targets.insert(copy.substr(copy.find(" -> ") + 4));
      }
      EXPECT_EQ(targets, c.written);
      // The set hides repeats, so the count of copies is compared as well.
      EXPECT_EQ(rig.files.copies.size(), c.written.size());  // no song twice
      std::set<std::string> expected = before;
      expected.insert(c.written.begin(), c.written.end());
      // The file system afterwards is what it held before plus the targets; no file other than an
      // output appears.
      EXPECT_EQ(rig.paths(), expected);  // nothing made but the outputs
    }
  }
}

TEST(CommandLineTree, ProgressCountsTheWholeTreeAndLengthsWalkItToo) {
  TreeRig rig;
  rig.terminal = true;
  Outcome run = rig.run({"-r", "/t"});
  // The total of 4 is a, x1, y1 and z1; songs under the link, the locked folder and the earlier
  // output folder are not counted.
  EXPECT_THAT(run.err, HasSubstr("\r剪辑 0/4  a.mp3\033[K"));
  run = rig.run({"--length", "-r", "/t/x"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out,
            "00:10  10000 ms  /t/x/x1.mp3\n00:10  10000 ms  /t/x/y/y1.mp3\n"
            "00:10  10000 ms  /t/x/y/z/z1.mp3\n");
  // -o takes a single song and is a usage error with -r.
  EXPECT_EQ(rig.run({"-r", "/t/a.mp3", "-o", "/t/b.mp3"}).code, kExitUsage);
}

// --- Progress ---

TEST(CommandLineProgress, TerminalSeesDoneOfTotalTheCurrentNameAndTheSpeed) {
  FolderRig rig;
  rig.terminal = true;
  const Outcome run = rig.run({"--head", "1", "/m"});
  // Counted before the run: the total is known from the first song on.
  EXPECT_THAT(run.err, HasSubstr("\r剪辑 0/5  A.mp3\033[K"));
  EXPECT_THAT(run.err, HasSubstr("\r剪辑 1/5  0.0 MB/s  b.MP3\033[K"));
  // 40 columns, the last left free.
  EXPECT_THAT(run.err, HasSubstr("\r剪辑 4/5  0.0 MB/s  short.mp3\033[K"));
  // The progress line is cleared before the closing summary.
  EXPECT_THAT(run.err, HasSubstr("\r\033[K已剪辑 3/5 首歌曲，用时 "));
  EXPECT_THAT(run.err, HasSubstr("2首歌曲没有剪辑：\n"));
}

TEST(CommandLineProgress, LongAndOddNamesStayOnOneLine) {
  Rig rig;
  rig.terminal = true;
  rig.addFolder("/m");
  rig.addSong("/m/第一首歌曲的名字非常非常长\n还有换行.mp3");
  const Outcome run = rig.run({"/m"});
  // The name is cut to fit the 40 columns and ends in "…", and its line break is shown as "?".
  EXPECT_THAT(run.err, HasSubstr("\r剪辑 0/1  第一首歌曲的名字非常非常长?…\033[K"));
}

TEST(CommandLineProgress, NoProgressWhenStandardErrorIsNoTerminal) {
  FolderRig rig;
  const Outcome run = rig.run({"--head", "1", "/m"});
  // With standard error not a terminal there are no carriage returns and no closing summary.
  EXPECT_THAT(run.err, Not(HasSubstr("\r")));
  EXPECT_THAT(run.err, Not(HasSubstr("已剪辑")));
}

TEST(CommandLineProgress, RecordsOnStandardOutputDoNotLandInsideTheProgressLine) {
  FolderRig rig;
  rig.terminal = true;
  const Outcome run = rig.run({"--json", "/m/A.mp3"});
  // The line is cleared before each record and drawn again for the next song.
  EXPECT_THAT(run.err, HasSubstr("A.mp3\033[K\r\033[K\r剪辑 1/5"));
}

// --- Playing times ---

TEST(CommandLineLength, PrintsEachSongsPlayingTimeAsTheWindowShowsIt) {
  FolderRig rig;
  rig.addSong("/m/long.mp3", 6'125'999);
  // 6 125 999 ms is 102 min 5.999 s; it is shown as 02:05, with two minute digits and the fraction
  // of a second dropped.
  Outcome run = rig.run({"--length", "/m/long.mp3", "/m/A.mp3", "/m/fake.mp3", "/m/gone.mp3"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "02:05  6125999 ms  /m/long.mp3\n00:10  10000 ms  /m/A.mp3\n");
  // fake.mp3 is refused as not MP3 and gone.mp3 as unreadable, which gives exit code 1 while the
  // two measured songs still print.
  EXPECT_EQ(run.err, "/m/fake.mp3：不是MP3文件\n/m/gone.mp3：无法读取\n");

  // A folder lists only the songs directly inside it, one JSON record each.
  run = rig.run({"--length", "--json", "/m/sub"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out,
            "{\"path\":\"/m/sub/deep.mp3\",\"lengthMs\":10000,\"clock\":\"00:10\","
            "\"result\":\"measured\"}\n");
  EXPECT_THAT(rig.files.copies, IsEmpty());
}

}  // namespace
}  // namespace velkaro
