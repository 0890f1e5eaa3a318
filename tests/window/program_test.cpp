/*
 * Tests the window's program logic by driving it through fake controls, player, disk, meter,
 * dialogs, message boxes and process, then checking what the fakes recorded. Each test builds a
 * Rig, which attaches the program to the fake controls and routes shown boxes into the controls'
 * log so button states and boxes can be checked in one sequence. Songs are added to the fake disk,
 * meter and player together, then opened through the choose button by queuing a dialog answer. Cut
 * tests check exact byte ranges against counting bytes, so a wrong offset or count shows up as a
 * mismatch.
 */
#include "window/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/fakes.h"
#include "window/main_window_layout.h"

namespace velkaro {
namespace {

using fake::Message;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Title expected on result boxes; the batch and cut tests compare against it.
constexpr std::string_view kHint = "提示";
// Caption the batch button must end with after every run that got past its checks.
const std::string kBatchDone = "！！！剪辑此文件夹下的所有文件夹！！！";

// Each byte holds its own index, wrapping past 255 because iota counts in uint8_t, so any slice of
// it tells where it came from.
std::vector<std::uint8_t> countingBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// Copies count bytes starting at offset; the caller must keep offset + count within the vector,
// since nothing here checks it.
std::vector<std::uint8_t> part(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                               std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

// The program on fresh fakes, its controls holding their initial texts.
struct Rig {
  // Attaching comes first so the program's initial texts are in the controls before any test reads
  // them.
  Rig() {
    program.attach(controls);
    // Boxes go into the controls' log too, so a test sees them in order with the button states.
    messages.onShow = [this] { controls.log.push_back("box " + messages.shown.back().text); };
  }

  // A song on the fake disk that the meter measures and the player plays.
  void addSong(const std::string& path, std::size_t size, std::int32_t lengthMs) {
    // A song needs all three entries: the bytes to cut, a length for the meter, and a player that
    // accepts it.
    files.files[path] = countingBytes(size);
    meter.lengths[path] = lengthMs;
    player.playable.insert(path);
  }

  // Opens a song through the choose button as the user would.
  void choose(const std::string& path) {
    // Answers are queued, so the next dialog the program opens takes this path.
    dialog.answers.emplace_back(path);
    program.clicked(Control::ChooseButton);
  }

  // Writes the texts directly, without the focus-lost rewrite a user's typing would get.
  void setSeconds(std::string head, std::string tail) {
    controls.texts[Control::HeadField] = std::move(head);
    controls.texts[Control::TailField] = std::move(tail);
  }

  fake::FakeControls controls;
  fake::FakePlayer player;
  fake::FakeFileSystem files;
  // The meter is given the fake disk, so tests that rewrite a file on disk also change what is
  // measured.
  fake::FakeMeter meter{files};
  fake::FakeFileDialog dialog;
  fake::FakeMessageBox messages;
  fake::FakeProcess process;
  // Declared last because it is built from references to the fakes above, and members are
  // constructed in declaration order.
  Program program{{player, meter, files, dialog, messages, process}};
};

// Tests use the Rig's members directly; cases that need a clean start per iteration build a local
// Rig instead.
class ProgramTest : public ::testing::Test, protected Rig {};

// --- Song selection ---

TEST_F(ProgramTest, CancelledOpenDialogChangesNothing) {
  program.clicked(Control::ChooseButton);
  EXPECT_THAT(dialog.types, ElementsAre(DialogType::Open));
  EXPECT_EQ(controls.text(Control::PathField), "");
  // Before any song, the label shows seconds rather than the minutes:seconds form used once a song
  // is measured.
  EXPECT_EQ(controls.text(Control::LengthLabel), "歌曲总时间:0秒");
  EXPECT_THAT(player.calls, IsEmpty());
}

TEST_F(ProgramTest, ChosenSongShowsPathAndLengthAndSecondReplacesFirst) {
  addSong("/music/a.mp3", 100, 185'500);
  addSong("/music/长歌.mp3", 100, 6'540'000);
  choose("/music/a.mp3");
  EXPECT_EQ(controls.text(Control::PathField), "/music/a.mp3");
  // 185500 ms is 185 s, shown as 3 minutes 5 seconds; the leftover 500 ms is not rounded up.
  EXPECT_EQ(controls.text(Control::LengthLabel), "歌曲总时间:03:05");

  choose("/music/长歌.mp3");
  EXPECT_THAT(player.calls, ElementsAre("open /music/a.mp3", "open /music/长歌.mp3"));
  EXPECT_EQ(player.openedPath, "/music/长歌.mp3");
  EXPECT_EQ(controls.text(Control::PathField), "/music/长歌.mp3");
  EXPECT_EQ(controls.text(Control::LengthLabel), "歌曲总时间:09:00");
  EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(ProgramTest, SongLoadedFromTheCommandLineIsLikeAChosenOne) {
  addSong("/music/a.mp3", 100, 185'500);
  program.loadSong("/music/a.mp3");
  EXPECT_EQ(controls.text(Control::PathField), "/music/a.mp3");
  EXPECT_EQ(controls.text(Control::LengthLabel), "歌曲总时间:03:05");
  EXPECT_EQ(player.openedPath, "/music/a.mp3");
  // The save dialog starts with the song, as after choosing it.
  EXPECT_EQ(dialog.remembered, "/music/a.mp3");
}

TEST_F(ProgramTest, SongThatCannotBeOpenedIsFatal) {
  struct Case {
    const char* name;
    bool measurable;
    bool playable;
  };
  for (const Case& c : {Case{"not an MP3", false, true}, Case{"player refuses it", true, false}}) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case, because a failed open records an exit and leaves the program finished.
    Rig rig;
    rig.files.files["/music/x.mp3"] = countingBytes(10);
    if (c.measurable) rig.meter.lengths["/music/x.mp3"] = 1000;
    if (c.playable) rig.player.playable.insert("/music/x.mp3");
    rig.choose("/music/x.mp3");
    EXPECT_THAT(rig.messages.shown, ElementsAre(Message{"系统错误!无法进行转换!",
                                                        MessageIcon::Exclamation, "提示"}));
    // After the box, the process is ended with exit code 0.
    EXPECT_THAT(rig.process.exitCodes, ElementsAre(0));
  }
}

// --- Files dropped onto the window ---

TEST_F(ProgramTest, DropTakesExactlyOneMp3File) {
  files.files["/music/a.mp3"] = countingBytes(10);
  files.files["/music/B.Mp3"] = countingBytes(10);
  files.files["/music/notes.txt"] = countingBytes(10);
  files.files["/music/a.mp3.txt"] = countingBytes(10);
  files.files["/music/mp3"] = countingBytes(10);
  files.folders.insert("/music/folder.mp3");
  struct Case {
    std::vector<std::string> paths;
    bool taken;
  };
  const Case cases[] = {
      {{"/music/a.mp3"}, true},
      {{"/music/B.Mp3"}, true},  // any letter case
      {{}, false},
      {{"/music/a.mp3", "/music/B.Mp3"}, false},  // several files, even all songs
      {{"/music/notes.txt"}, false},
      {{"/music/a.mp3.txt"}, false},
      {{"/music/mp3"}, false},
      {{"/music/folder.mp3"}, false},   // a folder, whatever its name
      {{"/music/missing.mp3"}, false},  // gone since the drag began
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.empty() ? std::string("nothing") : c.paths.front());
    // Only one existing regular file whose name ends in .mp3, in any letter case, is taken;
    // folders, missing paths and multiple paths are refused.
    EXPECT_EQ(program.takesDrop(c.paths), c.taken);
  }
}

TEST_F(ProgramTest, DroppedSongIsLoadedLikeAChosenOne) {
  addSong("/music/夜曲.MP3", 100, 185'500);
  const std::vector<std::string> drop{"/music/夜曲.MP3"};
  program.dropped(drop);
  EXPECT_EQ(controls.text(Control::PathField), "/music/夜曲.MP3");
  EXPECT_EQ(controls.text(Control::LengthLabel), "歌曲总时间:03:05");
  EXPECT_EQ(player.openedPath, "/music/夜曲.MP3");
  EXPECT_EQ(dialog.remembered, "/music/夜曲.MP3");
  EXPECT_THAT(dialog.types, IsEmpty());
  EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(ProgramTest, DroppedFileThatIsNoSongIsRefusedAsTheOpenDialogWouldRefuseIt) {
  // Named like a song, but the meter finds no MP3 in it: the same box and end as when chosen.
  files.files["/music/x.mp3"] = countingBytes(10);
  const std::vector<std::string> drop{"/music/x.mp3"};
  program.dropped(drop);
  EXPECT_THAT(messages.shown,
              ElementsAre(Message{"系统错误!无法进行转换!", MessageIcon::Exclamation, "提示"}));
  EXPECT_THAT(process.exitCodes, ElementsAre(0));
}

TEST_F(ProgramTest, RefusedDropChangesNothing) {
  addSong("/music/a.mp3", 100, 185'500);
  choose("/music/a.mp3");
  // Snapshot of the player's calls, so the check below proves the refused drops added none.
  const std::vector<std::string> calls = player.calls;
  files.files["/music/notes.txt"] = countingBytes(10);
  files.folders.insert("/music/sub");
  addSong("/music/b.mp3", 100, 6'540'000);
  // The last drop lists two real songs, which is refused just like the single non-song entries.
  for (const std::vector<std::string>& drop :
       {std::vector<std::string>{"/music/notes.txt"}, std::vector<std::string>{"/music/sub"},
        std::vector<std::string>{"/music/b.mp3", "/music/a.mp3"}}) {
    program.dropped(drop);
  }
  EXPECT_EQ(controls.text(Control::PathField), "/music/a.mp3");
  EXPECT_EQ(controls.text(Control::LengthLabel), "歌曲总时间:03:05");
  EXPECT_EQ(player.calls, calls);
  EXPECT_EQ(dialog.remembered, "/music/a.mp3");
  EXPECT_THAT(messages.shown, IsEmpty());
  EXPECT_THAT(process.exitCodes, IsEmpty());
}

// --- Preview ---

struct PreviewCase {
  const char* name;
  Control button;
  PlayerState state;
  std::vector<std::string> calls;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const PreviewCase& c, std::ostream* out) { *out << c.name; }

class PreviewTest : public ProgramTest, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(PreviewTest, ButtonActsOnlyInTheStateThatFits) {
  const PreviewCase& c = GetParam();
  // Sets the player's state directly, so each case tests one button in one state without going
  // through choose.
  player.openedPath = "/music/a.mp3";
  player.currentState = c.state;
  program.clicked(c.button);
  EXPECT_EQ(player.calls, c.calls);
}

using enum PlayerState;
// The name lambda gives each instance its case name; note that Stop acts when already stopped but
// not when nothing is open.
INSTANTIATE_TEST_SUITE_P(
    States, PreviewTest,
    ::testing::Values(
        PreviewCase{"PlayWithNothingOpen", Control::PlayButton, NotReady, {}},
        PreviewCase{"PlayStoppedStartsAtZero", Control::PlayButton, Stopped, {"play"}},
        PreviewCase{"PlayPausedContinues", Control::PlayButton, Paused, {"resume"}},
        PreviewCase{"PlayWhilePlaying", Control::PlayButton, Playing, {}},
        PreviewCase{"PausePlaying", Control::PauseButton, Playing, {"pause"}},
        PreviewCase{"PauseStopped", Control::PauseButton, Stopped, {}},
        PreviewCase{"PausePaused", Control::PauseButton, Paused, {}},
        PreviewCase{"StopPlaying", Control::StopButton, Playing, {"stop"}},
        PreviewCase{"StopPaused", Control::StopButton, Paused, {"stop"}},
        PreviewCase{"StopStopped", Control::StopButton, Stopped, {"stop"}},
        PreviewCase{"StopNothingOpen", Control::StopButton, NotReady, {}},
        PreviewCase{"HeadTailButtonDoesNothing", Control::HeadTailButton, Playing, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, TimerShowsPositionOnlyWhilePlaying) {
  addSong("/music/a.mp3", 100, 185'500);
  choose("/music/a.mp3");
  // Before Play the player is not playing, so the tick leaves the label's bare prefix.
  program.timerTick();
  EXPECT_EQ(controls.text(Control::PositionLabel), "当前:");

  program.clicked(Control::PlayButton);
  player.positionMs = 67'000;
  // 67000 ms is 67 s, shown as 01:07.
  program.timerTick();
  EXPECT_EQ(controls.text(Control::PositionLabel), "当前:01:07");

  program.clicked(Control::PauseButton);
  player.positionMs = 68'000;
  // Paused and then stopped, the ticks leave the last shown position even though the player
  // reports 68000 ms.
  program.timerTick();
  program.clicked(Control::StopButton);
  program.timerTick();
  EXPECT_EQ(controls.text(Control::PositionLabel), "当前:01:07");
}

// --- Number fields and the end of the window ---

TEST_F(ProgramTest, NumberFieldsAreRewrittenWhenTheyLoseFocus) {
  struct Case {
    std::string typed;
    std::string shown;
  };
  for (const Case& c : {Case{"0.000", ""}, Case{"1.50", "1.5"}, Case{"2.5", "2.5"},
                        Case{"1.23456789", "1.23457"}, Case{"0", ""}}) {
    for (Control field : {Control::HeadField, Control::TailField}) {
      controls.texts[field] = c.typed;
      // Cleared so any write-back by focusLost shows up as a log entry.
      controls.log.clear();
      program.focusLost(field);
      EXPECT_EQ(controls.text(field), c.shown) << c.typed;
      // An unchanged text is not written back.
      EXPECT_EQ(controls.log.empty(), c.typed == c.shown) << c.typed;
    }
  }
  // The path field is left as typed, even though its text contains a number.
  controls.texts[Control::PathField] = "/music/1.50.mp3";
  program.focusLost(Control::PathField);
  EXPECT_EQ(controls.text(Control::PathField), "/music/1.50.mp3");
}

TEST_F(ProgramTest, WindowEndClosesThePlayer) {
  // Ending the window closes the player even with no song open.
  program.willBeDestroyed();
  EXPECT_THAT(player.calls, ElementsAre("close"));
}

// --- Single-file cut ---

TEST_F(ProgramTest, SingleCutSavesTheRangeForTheSongsOwnLength) {
  // 22500 bytes over 180 s: 0.125 bytes per ms. Head 1 s starts at byte 125 (offset 124), and
  // the count is (180000 - 3000) * 0.125.
  addSong("/music/a.mp3", 22'500, 180'000);
  choose("/music/a.mp3");
  setSeconds("1", "2");
  dialog.answers.emplace_back("/out/a cut");

  program.clicked(Control::CutButton);

  EXPECT_THAT(dialog.types, ElementsAre(DialogType::Open, DialogType::Save));
  // The 1-based start byte 125 becomes offset 124 in the zero-based vector.
  EXPECT_EQ(files.files["/out/a cut"], part(countingBytes(22'500), 124, 22'125));
  EXPECT_THAT(messages.shown,
              ElementsAre(Message{"保存成功!", MessageIcon::Information, std::string(kHint)}));
}

TEST_F(ProgramTest, SingleCutMessages) {
  struct Case {
    const char* name;
    bool chooseSong;
    std::string head, tail;
    bool fileStays;
    bool failWrite;
    Message message;
  };
  const Message noFile{"请选择文件！", MessageIcon::None, "信息："};
  const Message badTimes{"请正确填写待剪切时间！", MessageIcon::None, "信息："};
  const Message nothingLeft{"请选择要剪切部分数据!", MessageIcon::Exclamation, "提示"};
  const Message failed{"保存失败!", MessageIcon::Exclamation, "提示"};
  for (const Case& c : {
           // Case fields in order: name, whether a song is chosen, head and tail seconds, whether
           // the song stays on disk, whether the write fails, and the one expected box.
           Case{"no song", false, "0", "0", true, false, noFile},
           Case{"head and tail too long", true, "100", "81", true, false, badTimes},
           Case{"just over by a fraction", true, "100", "80.0001", true, false, badTimes},
           Case{"head and tail exactly the length", true, "100", "80", true, false, nothingLeft},
           Case{"song gone since it was chosen", true, "0", "0", false, false, nothingLeft},
           Case{"write fails", true, "1", "1", true, true, failed},
       }) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.addSong("/music/a.mp3", 1800, 180'000);
    if (c.chooseSong) rig.choose("/music/a.mp3");
    if (!c.fileStays) rig.files.files.erase("/music/a.mp3");
    // The fake disk fails any write to this target.
    if (c.failWrite) rig.files.failingTargets.insert("/out/x.mp3");
    rig.setSeconds(c.head, c.tail);
    rig.dialog.answers.emplace_back("/out/x.mp3");

    rig.program.clicked(Control::CutButton);

    EXPECT_THAT(rig.messages.shown, ElementsAre(c.message));
    // A failed write may leave a partial target, so absence is only checked for the other
    // outcomes.
    if (c.message != failed) {
      EXPECT_FALSE(rig.files.files.contains("/out/x.mp3"));
    }
  }
}

TEST_F(ProgramTest, CancelledSaveWritesNothing) {
  addSong("/music/a.mp3", 1000, 10'000);
  choose("/music/a.mp3");
  // A null answer stands for the user cancelling the save dialog.
  dialog.answers.emplace_back(std::nullopt);

  program.clicked(Control::CutButton);

  EXPECT_THAT(files.copies, IsEmpty());
  EXPECT_THAT(messages.shown, IsEmpty());
}

// The save dialog may stay up for long. A song another program rewrote meanwhile is measured
// again once a name is chosen, and the cut is of the song as it is then.
TEST_F(ProgramTest, SongChangedWhileTheSaveDialogIsUpIsMeasuredAgain) {
  addSong("/music/a.mp3", 1000, 10'000);
  // With msPerByte set, the test expects the measured length to follow the size: 1000 bytes read
  // as 10 s, 2000 bytes as 20 s.
  meter.msPerByte = 10;
  choose("/music/a.mp3");
  setSeconds("1", "1");
  // 2000 bytes of 20 s: 1 s at each end is 100 bytes.
  dialog.onChoose = [this] { files.files["/music/a.mp3"] = countingBytes(2000); };
  dialog.answers.emplace_back("/out/x.mp3");

  program.clicked(Control::CutButton);

  // Offset 99 is the 1-based byte 100; the count is 2000 - 100 - 100 = 1800.
  EXPECT_EQ(files.files["/out/x.mp3"], part(countingBytes(2000), 99, 1800));
  EXPECT_THAT(messages.shown,
              ElementsAre(Message{"保存成功!", MessageIcon::Information, std::string(kHint)}));
}

// A song changed while its bytes are copied is not saved: the earlier file stays, and the
// message says why.
TEST_F(ProgramTest, SongChangedDuringTheCopyIsNotSaved) {
  addSong("/music/a.mp3", 1000, 10'000);
  choose("/music/a.mp3");
  setSeconds("1", "1");
  // The earlier output the cut must leave untouched.
  files.files["/out/x.mp3"] = {1, 2, 3};
  // Flips one byte of the source partway through the copy.
  files.duringCopy = [this] { files.files["/music/a.mp3"][500] ^= 0xFF; };
  dialog.answers.emplace_back("/out/x.mp3");

  program.clicked(Control::CutButton);

  EXPECT_EQ(files.files["/out/x.mp3"], (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_THAT(messages.shown, ElementsAre(Message{"保存失败!\n剪辑时歌曲被改动了",
                                                  MessageIcon::Exclamation, "提示"}));
}

TEST_F(ProgramTest, SecondCutAfterSavingOverTheSongUsesItsNewLength) {
  // 10 s in 1000 bytes; dropping 1 s at each end keeps 800 bytes, which the meter now finds to
  // play 8 s. A second cut of 1 s + 1 s must keep 6 s of it, not the old 10 s ratio.
  addSong("/music/a.mp3", 1000, 10'000);
  meter.msPerByte = 10;
  choose("/music/a.mp3");
  setSeconds("1", "1");
  // Saving over the song itself: 1000 bytes at 0.1 bytes per ms lose 100 bytes at each end,
  // leaving 800.
  dialog.answers.emplace_back("/music/a.mp3");
  program.clicked(Control::CutButton);
  ASSERT_EQ(files.files["/music/a.mp3"].size(), 800u);
  // The window shows the song's new playing time.
  EXPECT_EQ(controls.text(Control::LengthLabel), "歌曲总时间:00:08");

  dialog.answers.emplace_back("/out/b.mp3");
  // 800 bytes over 8 s is still 100 bytes per second, so 200 bytes go and 600 remain.
  program.clicked(Control::CutButton);

  EXPECT_EQ(files.files["/out/b.mp3"].size(), 600u);
  // The player reopened the rewritten song, so preview plays what is on disk.
  EXPECT_THAT(player.calls, ElementsAre("open /music/a.mp3", "close", "open /music/a.mp3"));
}

TEST_F(ProgramTest, TagsAroundTheAudioAreKeptWhole) {
  // 100 bytes of leading tag, 800 of audio over 8 s, 100 of trailing tag: 1 s + 1 s drops
  // 100 bytes of audio at each end (less one at the head: start is 1-based).
  addSong("/music/a.mp3", 1000, 8'000);
  // Tags of 100 bytes at the front and back surround the 800 audio bytes the ratio is based on.
  meter.tags["/music/a.mp3"] = {100, 100};
  choose("/music/a.mp3");
  setSeconds("1", "1");
  dialog.answers.emplace_back("/out/a.mp3");

  program.clicked(Control::CutButton);

  const auto song = countingBytes(1000);
  std::vector<std::uint8_t> expected = part(song, 0, 100);
  // The audio cut starts after the leading tag at offset 199 and keeps 800 - 200 = 600 bytes.
  const auto audio = part(song, 100 + 99, 600);
  expected.insert(expected.end(), audio.begin(), audio.end());
  const auto trailing = part(song, 900, 100);
  expected.insert(expected.end(), trailing.begin(), trailing.end());
  EXPECT_EQ(files.files["/out/a.mp3"], expected);
}

// --- Folder batch ---

TEST_F(ProgramTest, BatchCutsEveryListedSongAndLeavesTheChosenSongOpen) {
  addSong("/music/a.mp3", 1000, 10'000);
  addSong("/music/B.MP3", 500, 5'000);
  choose("/music/a.mp3");
  // The folder listing the batch walks, in this order.
  files.listing = {"a.mp3", "B.MP3"};
  setSeconds("1", "2");
  controls.log.clear();

  program.clicked(Control::BatchButton);

  // The search pattern is the chosen song's folder followed by *.mp3.
  EXPECT_THAT(files.patterns, ElementsAre("/music/*.mp3"));
  // 1000 bytes over 10 s is 100 bytes per second: offset 99, count 1000 - 100 - 200 = 700; B.MP3
  // has the same ratio, so 500 - 300 = 200.
  EXPECT_EQ(files.files["/music/剪辑后的文件/a.mp3"], part(countingBytes(1000), 99, 700));
  EXPECT_EQ(files.files["/music/剪辑后的文件/B.MP3"], part(countingBytes(500), 99, 200));
  // The output folder is made once, inside the chosen song's folder.
  EXPECT_THAT(files.directories, ElementsAre("/music/剪辑后的文件/"));
  // The batch button is disabled, shows each song's name with a repaint, then queued input is
  // discarded before it is re-enabled with the final caption.
  EXPECT_THAT(controls.log,
              ElementsAre("disable 按钮7", "text 按钮7 a.mp3", "repaint 按钮7", "text 按钮7 B.MP3",
                          "repaint 按钮7", "discard input", "enable 按钮7",
                          "text 按钮7 " + kBatchDone));
  // Every search the batch opened was closed again.
  EXPECT_EQ(files.openSearches, 0);
  EXPECT_THAT(messages.shown, IsEmpty());
  // The player still holds the chosen song, so preview and the next cut are about it.
  EXPECT_THAT(player.calls, ElementsAre("open /music/a.mp3"));
  EXPECT_EQ(controls.text(Control::PathField), "/music/a.mp3");
}

TEST_F(ProgramTest, BatchWritesNothingForSongsItCannotCutAndListsThem) {
  addSong("/music/a.mp3", 1000, 10'000);
  addSong("/music/short.mp3", 300, 3'000);
  addSong("/music/locked.mp3", 1000, 10'000);
  files.files["/music/x.mp3"] = countingBytes(50);  // text under an .mp3 name
  choose("/music/a.mp3");
  // "gone.mp3" is listed but vanished before it was read.
  files.listing = {"a.mp3", "x.mp3", "gone.mp3", "short.mp3", "locked.mp3"};
  // The short song fails its check, so this earlier output must survive unchanged.
  files.files["/music/剪辑后的文件/short.mp3"] = {7, 7};  // an earlier run's output
  files.failingTargets.insert("/music/剪辑后的文件/locked.mp3");
  // 2 s at each end is 4 s: the 3 s song is not longer than that, and a.mp3 keeps 1000 - 400 = 600
  // bytes.
  setSeconds("2", "2");
  controls.log.clear();

  program.clicked(Control::BatchButton);

  EXPECT_EQ(files.files["/music/剪辑后的文件/a.mp3"].size(), 600u);
  EXPECT_FALSE(files.files.contains("/music/剪辑后的文件/x.mp3"));
  EXPECT_FALSE(files.files.contains("/music/剪辑后的文件/gone.mp3"));
  EXPECT_FALSE(files.files.contains("/music/剪辑后的文件/locked.mp3"));
  EXPECT_EQ(files.files["/music/剪辑后的文件/short.mp3"], (std::vector<std::uint8_t>{7, 7}));
  EXPECT_THAT(messages.shown, ElementsAre(Message{"4首歌曲没有剪辑：\n"
                                                  "x.mp3：不是MP3文件\n"
                                                  "gone.mp3：无法读取\n"
                                                  "short.mp3：歌曲不比要减去的秒数长\n"
                                                  "locked.mp3：无法写入",
                                                  MessageIcon::Exclamation, "提示"}));
  // The message comes once the run is over and the button shows its final caption.
  EXPECT_EQ(controls.log.back(), "box " + messages.shown.front().text);
  // The final caption is written just before the box, so the box comes last.
  EXPECT_EQ(controls.log[controls.log.size() - 2], "text 按钮7 " + kBatchDone);
}

TEST_F(ProgramTest, BatchListsTwentyFailuresAndThenAnEllipsis) {
  addSong("/music/a.mp3", 1000, 10'000);
  choose("/music/a.mp3");
  // None of these names exist on disk, so every one fails to be read.
  for (int i = 0; i < 25; ++i) files.listing.push_back("n" + std::to_string(i) + ".mp3");

  program.clicked(Control::BatchButton);

  ASSERT_EQ(messages.shown.size(), 1u);
  const std::string& text = messages.shown[0].text;
  // The count covers all 25 failures, but only the first 20 names (n0 to n19) are listed, followed
  // by an ellipsis.
  EXPECT_TRUE(text.starts_with("25首歌曲没有剪辑：\nn0.mp3：无法读取\n")) << text;
  EXPECT_TRUE(text.ends_with("\nn19.mp3：无法读取\n…")) << text;
}

TEST_F(ProgramTest, OutputFolderThatCannotBeMadeIsReportedOnce) {
  addSong("/music/a.mp3", 1000, 10'000);
  addSong("/music/b.mp3", 1000, 10'000);
  choose("/music/a.mp3");
  files.listing = {"a.mp3", "b.mp3"};
  // Making the output folder fails, so no song is copied and a single box names the folder.
  files.failDirectories = true;

  program.clicked(Control::BatchButton);

  EXPECT_THAT(files.directories, ElementsAre("/music/剪辑后的文件/"));
  EXPECT_THAT(files.copies, IsEmpty());
  EXPECT_THAT(messages.shown,
              ElementsAre(Message{"无法创建文件夹\"/music/剪辑后的文件/\"（没有写入权限），没有剪辑任何歌曲。",
                                  MessageIcon::Exclamation, "提示"}));
  // Even this failure ends with the final caption on the button.
  EXPECT_EQ(controls.text(Control::BatchButton), kBatchDone);
}

TEST_F(ProgramTest, BatchStopsEarlyWithAMessageAndTheButtonUsableAgain) {
  struct Case {
    const char* name;
    bool chooseSong;
    const char* head;
    Message message;
  };
  for (const Case& c :
       {Case{"no song", false, "0", {"请选择文件！", MessageIcon::None, "信息："}},
        Case{"too long", true, "11", {"请正确填写待剪切时间！", MessageIcon::None, "信息："}}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.addSong("/music/a.mp3", 1000, 10'000);
    if (c.chooseSong) rig.choose("/music/a.mp3");
    rig.setSeconds(c.head, "0");
    rig.files.listing = {"a.mp3"};
    rig.controls.log.clear();

    rig.program.clicked(Control::BatchButton);

    EXPECT_THAT(rig.messages.shown, ElementsAre(c.message));
    EXPECT_THAT(rig.controls.log,
                ElementsAre("disable 按钮7", "box " + c.message.text, "enable 按钮7"));
    // No search and no output folder happen when the checks fail.
    EXPECT_THAT(rig.files.patterns, IsEmpty());
    EXPECT_THAT(rig.files.directories, IsEmpty());
  }
}

TEST_F(ProgramTest, BatchOverAFolderWithoutSongsOnlyChangesTheCaption) {
  addSong("/music/a.mp3", 1000, 10'000);
  choose("/music/a.mp3");
  controls.log.clear();  // the listing stays empty: the search finds nothing

  program.clicked(Control::BatchButton);

  // With nothing found, no output folder is made and no box is shown; only the button sequence and
  // caption remain.
  EXPECT_THAT(controls.log, ElementsAre("disable 按钮7", "discard input", "enable 按钮7",
                                        "text 按钮7 " + kBatchDone));
  EXPECT_THAT(files.directories, IsEmpty());
  EXPECT_THAT(files.copies, IsEmpty());
  EXPECT_THAT(messages.shown, IsEmpty());
}

// The result keeps the trailing separator, and a name without one gives an empty folder.
TEST(FolderOf, KeepsEverythingUpToTheLastSeparator) {
  EXPECT_EQ(folderOf("/home/用户/声音/歌.mp3", '/'), "/home/用户/声音/");
  EXPECT_EQ(folderOf("/a.mp3", '/'), "/");
  EXPECT_EQ(folderOf("a.mp3", '/'), "");
  EXPECT_EQ(folderOf("D:\\声音\\歌.mp3", '\\'), "D:\\声音\\");
  // Typed with slashes, as Windows also takes them.
  EXPECT_EQ(folderOf("songs/live.mp3", '\\'), "songs/");
  EXPECT_EQ(folderOf("D:\\声音/歌.mp3", '\\'), "D:\\声音/");
  // With a slash as the separator, a backslash is never treated as one.
  EXPECT_EQ(folderOf("a\\b.mp3", '/'), "") << "on Linux a backslash is part of a name";
}

TEST(FakeControls, ControlOutsideTheTableFailsLoudly) {
  fake::FakeControls controls;
  // The fake throws logic_error for a control value outside its table, both when writing and
  // reading text.
  EXPECT_THROW(controls.setText(static_cast<Control>(99), "x"), std::logic_error);
  EXPECT_THROW((void)controls.text(static_cast<Control>(99)), std::logic_error);
}

}  // namespace
}  // namespace velkaro
