/*
 * Drives the program's click, timer, focus-loss and window-end handlers over fakes and checks what
 * they leave behind: the fakes' recorded player calls, dialog types, files written, boxes shown
 * and control log entries. Each test gets a Rig, whose controls start with the main window
 * layout's texts and are attached to the program. Message boxes are also written into the
 * controls' log, so a test can check their order against button disables, caption changes and
 * repaints. Cut and batch tests first open a song through the choose button, because the trim is
 * worked out from the length the player reports for that song.
 */
#include "ui/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "tests/ui/fakes.h"
#include "ui/main_window_layout.h"

namespace velkaro {
namespace {

using fake::Message;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ctl = control;

constexpr std::string_view kHint = "提示";

// Each byte is its index modulo 256, because uint8_t wraps. For example, countingBytes(300)[257]
// is 1. This lets a test rebuild the exact slice it expects from the same call.
std::vector<std::uint8_t> countingBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// The program on fresh fakes, its controls holding their initial texts.
struct Rig {
  // The box hook below captures this, so a Rig is used where it is built and is not copied.
  Rig() {
    for (const ControlRow& row : mainWindowLayout().controls) {
      controls.texts[std::string(row.name)] = std::string(row.text);
    }
    program.attach(controls);
    // Boxes go into the controls' log too, so a test sees them in order with the button states.
    messages.onShow = [this] { controls.log.push_back("box " + messages.shown.back().text); };
  }

  // Opens a song through the choose button as the user would.
  void choose(const std::string& path, std::int32_t lengthMs) {
    // The length must be in place before the click, because the fake player reports it when the
    // program opens the path.
    player.lengths[path] = lengthMs;
    dialog.answers.push_back(path);
    program.clicked(ctl::kChooseButton);
  }

  void setSeconds(std::string head, std::string tail) {
    controls.texts[std::string(ctl::kHeadField)] = std::move(head);
    controls.texts[std::string(ctl::kTailField)] = std::move(tail);
  }

  fake::FakeControls controls;
  fake::FakePlayer player;
  fake::FakeFileSystem files;
  fake::FakeFileDialog dialog;
  fake::FakeMessageBox messages;
  fake::FakeProcess process;
  // Members are initialised in declaration order, so every fake above exists before the program
  // takes references to them.
  Program program{{player, files, dialog, messages, process}};
};

// Inheriting Rig lets each TEST_F body use controls, player, dialog and the other fakes by name.
class ProgramTest : public ::testing::Test, protected Rig {};

// --- Song selection ---

TEST_F(ProgramTest, CancelledOpenDialogChangesNothing) {
  // No answer is queued, so the open dialog comes back with no choice.
  program.clicked(ctl::kChooseButton);
  EXPECT_THAT(dialog.types, ElementsAre(DialogType::Open));
  EXPECT_EQ(controls.text(ctl::kPathField), "");
  EXPECT_EQ(controls.text(ctl::kLengthLabel), "歌曲总时间:0秒");
  EXPECT_THAT(player.calls, IsEmpty());
}

TEST_F(ProgramTest, ChosenSongShowsPathAndLengthAndSecondReplacesFirst) {
  // 185 500 ms is 185 s once the fraction is dropped, which is 3 min 5 s, shown as 03:05.
  choose("/music/a.mp3", 185'500);
  EXPECT_EQ(controls.text(ctl::kPathField), "/music/a.mp3");
  EXPECT_EQ(controls.text(ctl::kLengthLabel), "歌曲总时间:03:05");

  // 6 540 000 ms is 109 min 0 s, and the label shows 09:00.
  choose("/music/长歌.mp3", 6'540'000);
  EXPECT_THAT(player.calls, ElementsAre("open /music/a.mp3", "open /music/长歌.mp3"));
  EXPECT_EQ(player.m_open, "/music/长歌.mp3");
  EXPECT_EQ(controls.text(ctl::kPathField), "/music/长歌.mp3");
  EXPECT_EQ(controls.text(ctl::kLengthLabel), "歌曲总时间:09:00");
  EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(ProgramTest, SongThePlayerRejectsIsFatalAndStillReleasesLastCut) {
  files.files["/music/a.mp3"] = countingBytes(1000);
  choose("/music/a.mp3", 10'000);
  // The fake reads an empty answer as cancel.
  dialog.answers.push_back("");  // cancel the save: the slice stays in lastCut
  program.clicked(ctl::kCutButton);
  ASSERT_EQ(program.lastCut().size(), 1000u);

  // This path has no entry in player.lengths, and the test treats it as a song the player refuses
  // to open.
  dialog.answers.push_back("/music/not-really.mp3");
  program.clicked(ctl::kChooseButton);

  EXPECT_THAT(messages.shown, ElementsAre(Message{"系统错误!无法进行转换!",
                                                  MessageIcon::Exclamation, std::string(kHint)}));
  // The error ends the process with exit code 0. Before that, lastCut is released, which the last
  // check confirms.
  EXPECT_THAT(process.exitCodes, ElementsAre(0));
  EXPECT_TRUE(program.lastCut().empty());
}

// --- Preview ---

struct PreviewCase {
  const char* name;
  std::string_view button;
  int state;
  // The player calls expected after the click, in order; an empty list means the button must do
  // nothing.
  std::vector<std::string> calls;
};

// Makes gtest print only the case name when it reports this parameter.
void PrintTo(const PreviewCase& c, std::ostream* out) { *out << c.name; }

class PreviewTest : public ProgramTest, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(PreviewTest, ButtonActsOnlyInTheStateThatFits) {
  const PreviewCase& c = GetParam();
  // The state is set on the fake directly, with no choose, so only the button handler's check of
  // that state decides what is called.
  player.m_open = "/music/a.mp3";
  player.lengths[player.m_open] = 1000;
  player.m_state = c.state;
  program.clicked(c.button);
  EXPECT_EQ(player.calls, c.calls);
}

// From Stopped, play starts at 0; from Paused it plays -1, which continues where the song was
// paused. Pause acts only while playing. Stop acts in every state except NotReady. Each instance
// is named after its case.
INSTANTIATE_TEST_SUITE_P(
    States, PreviewTest,
    ::testing::Values(PreviewCase{"PlayWithNothingOpen", ctl::kPlayButton, kNotReady, {}},
                      PreviewCase{
                          "PlayStoppedStartsAtZero", ctl::kPlayButton, kStopped, {"play 0"}},
                      PreviewCase{"PlayPausedContinues", ctl::kPlayButton, kPaused, {"play -1"}},
                      PreviewCase{"PlayWhilePlaying", ctl::kPlayButton, kPlaying, {}},
                      PreviewCase{"PausePlaying", ctl::kPauseButton, kPlaying, {"pause"}},
                      PreviewCase{"PauseStopped", ctl::kPauseButton, kStopped, {}},
                      PreviewCase{"PausePaused", ctl::kPauseButton, kPaused, {}},
                      PreviewCase{"StopPlaying", ctl::kStopButton, kPlaying, {"stop"}},
                      PreviewCase{"StopPaused", ctl::kStopButton, kPaused, {"stop"}},
                      PreviewCase{"StopStopped", ctl::kStopButton, kStopped, {"stop"}},
                      PreviewCase{"StopNothingOpen", ctl::kStopButton, kNotReady, {}},
                      PreviewCase{"HeadTailButtonDoesNothing", ctl::kHeadTailButton, kPlaying, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the tick made while playing changes the label. The ticks after pause (68 000 ms) and after
// stop leave 01:07 in place.
TEST_F(ProgramTest, TimerShowsPositionOnlyWhilePlaying) {
  choose("/music/a.mp3", 185'500);
  program.timerTick();
  EXPECT_EQ(controls.text(ctl::kPositionLabel), "当前:");

  program.clicked(ctl::kPlayButton);
  player.positionMs = 67'000;
  program.timerTick();
  EXPECT_EQ(controls.text(ctl::kPositionLabel), "当前:01:07");

  program.clicked(ctl::kPauseButton);
  player.positionMs = 68'000;
  program.timerTick();
  program.clicked(ctl::kStopButton);
  program.timerTick();
  EXPECT_EQ(controls.text(ctl::kPositionLabel), "当前:01:07");
}

// --- Number fields and the end of the window ---

TEST_F(ProgramTest, NumberFieldsAreRewrittenWhenTheyLoseFocus) {
  struct Case {
    std::string typed;
    std::string shown;
  };
  // Zero in any form clears the field, trailing zeros are dropped, and 1.23456789 is cut to six
  // significant digits.
  for (const Case& c : {Case{"0.000", ""}, Case{"1.50", "1.5"}, Case{"2.5", "2.5"},
                        Case{"1.23456789", "1.23457"}, Case{"0", ""}}) {
    for (std::string_view field : {ctl::kHeadField, ctl::kTailField}) {
      controls.texts[std::string(field)] = c.typed;
      // The log is cleared so the next check sees only what this focusLost wrote.
      controls.log.clear();
      program.focusLost(field);
      EXPECT_EQ(controls.text(field), c.shown) << c.typed;
      // An unchanged text is not written back.
      EXPECT_EQ(controls.log.empty(), c.typed == c.shown) << c.typed;
    }
  }
  // The path field is not a number field, so the "1.50" in its name stays as typed.
  controls.texts[std::string(ctl::kPathField)] = "/music/1.50.mp3";
  program.focusLost(ctl::kPathField);
  EXPECT_EQ(controls.text(ctl::kPathField), "/music/1.50.mp3");
}

TEST_F(ProgramTest, WindowEndClosesThePlayerAndCleanupReleasesLastCut) {
  program.willBeDestroyed();
  EXPECT_THAT(player.calls, ElementsAre("close"));
  // Closing the window registers exactly one cleanup routine with the process; the test runs it by
  // hand.
  ASSERT_EQ(process.routines.size(), 1u);
  process.routines.front()();  // an empty lastCut is released without error
  EXPECT_TRUE(program.lastCut().empty());
}

// --- Single-file cut ---

TEST_F(ProgramTest, SingleCutSavesTheRangeForTheReportedLength) {
  // 22500 bytes over 180 s: 0.125 bytes per ms. Head 1 s starts at byte 125 (offset 124), and
  // the count is (180000 - 3000) * 0.125.
  const auto bytes = countingBytes(22'500);
  files.files["/music/a.mp3"] = bytes;
  choose("/music/a.mp3", 180'000);
  setSeconds("1", "2");
  // The save answer contains a space, and the program must write to that name as given.
  dialog.answers.push_back("/out/a cut");

  program.clicked(ctl::kCutButton);

  EXPECT_THAT(dialog.types, ElementsAre(DialogType::Open, DialogType::Save));
  const std::vector<std::uint8_t> expected(bytes.begin() + 124, bytes.begin() + 124 + 22'125);
  EXPECT_EQ(files.files["/out/a cut"], expected);
  // The program keeps the same slice in lastCut as the one it wrote.
  EXPECT_EQ(program.lastCut(), expected);
  EXPECT_THAT(messages.shown,
              ElementsAre(Message{"保存成功!", MessageIcon::Information, std::string(kHint)}));
}

TEST_F(ProgramTest, SingleCutMessages) {
  struct Case {
    const char* name;
    bool chooseSong;
    std::string head, tail;
    bool fileExists;
    bool failWrite;
    Message message;
  };
  const Message noFile{"请选择文件！", MessageIcon::None, ""};
  const Message badTimes{"请正确填写待剪切时间！", MessageIcon::None, ""};
  const Message nothingLeft{"请选择要剪切部分数据!", MessageIcon::Exclamation, "提示"};
  const Message failed{"保存失败!", MessageIcon::Exclamation, "提示"};
  // Head 100 s plus tail 81 s, or plus 80.0001 s, is more than the 180 s song, so the times are
  // refused. Exactly 180 s passes that check but leaves no bytes, which gives the same message as
  // an unreadable file.
  for (const Case& c : {
           Case{"no song", false, "0", "0", true, false, noFile},
           Case{"head and tail too long", true, "100", "81", true, false, badTimes},
           Case{"just over by a fraction", true, "100", "80.0001", true, false, badTimes},
           Case{"head and tail exactly the length", true, "100", "80", true, false, nothingLeft},
           Case{"file unreadable", true, "0", "0", false, false, nothingLeft},
           Case{"write fails", true, "1", "1", true, true, failed},
       }) {
    SCOPED_TRACE(c.name);
    // Each case builds its own Rig, so boxes, reads and queued answers from one case do not reach
    // the next.
    Rig rig;
    if (c.chooseSong) rig.choose("/music/a.mp3", 180'000);
    // 1800 bytes over 180 s is 0.01 bytes per ms. With head and tail of 1 s each, the
    // write-failure case still has bytes to write.
    if (c.fileExists) rig.files.files["/music/a.mp3"] = countingBytes(1800);
    rig.files.failWrites = c.failWrite;
    rig.setSeconds(c.head, c.tail);
    rig.dialog.answers.push_back("/out/x.mp3");

    rig.program.clicked(ctl::kCutButton);

    EXPECT_THAT(rig.messages.shown, ElementsAre(c.message));
    // These two messages come before the song is read, so no reads may be recorded.
    if (c.message == noFile || c.message == badTimes) {
      EXPECT_THAT(rig.files.reads, IsEmpty());
    }
  }
}

TEST_F(ProgramTest, CancelledSaveWritesNothingAndKeepsTheSlice) {
  files.files["/music/a.mp3"] = countingBytes(1000);
  choose("/music/a.mp3", 10'000);
  dialog.answers.push_back("");

  program.clicked(ctl::kCutButton);

  EXPECT_THAT(files.writes, IsEmpty());
  EXPECT_THAT(messages.shown, IsEmpty());
  // With the fields at their initial layout texts, the slice is all 1000 bytes of the song.
  EXPECT_EQ(program.lastCut().size(), 1000u);
  // The save dialog was offered the song's own path.
  EXPECT_EQ(dialog.fileName(), "/music/a.mp3");
}

// --- Folder batch ---

TEST_F(ProgramTest, BatchCutsEveryListedSongIntoTheOutputFolder) {
  choose("/music/a.mp3", 10'000);
  // The listing holds bare names; the program joins each one to the chosen song's folder, as the
  // pattern check below shows.
  files.listing = {"a.mp3", "B.MP3", "坏.mp3"};
  files.files["/music/a.mp3"] = countingBytes(1000);
  files.files["/music/B.MP3"] = countingBytes(500);
  files.files["/music/坏.mp3"] = countingBytes(300);
  player.lengths["/music/B.MP3"] = 5'000;  // "坏.mp3" cannot be opened by the player
  setSeconds("1", "2");
  // Clears the log so it holds only the batch's own entries.
  controls.log.clear();

  program.clicked(ctl::kBatchButton);

  EXPECT_THAT(files.patterns, ElementsAre("/music/*.mp3"));
  const auto a = countingBytes(1000);
  const auto b = countingBytes(500);
  // Both songs hold 0.1 bytes per ms: 1000 bytes over 10 s, and 500 over 5 s. A 1 s head starts at
  // offset 99. The counts are (10000 - 3000) * 0.1 = 700 and (5000 - 3000) * 0.1 = 200.
  EXPECT_EQ(files.files["/music/剪辑后的文件/a.mp3"],
            std::vector<std::uint8_t>(a.begin() + 99, a.begin() + 99 + 700));
  EXPECT_EQ(files.files["/music/剪辑后的文件/B.MP3"],
            std::vector<std::uint8_t>(b.begin() + 99, b.begin() + 99 + 200));
  // A song the player cannot open still gets an output file, and that file is empty.
  EXPECT_TRUE(files.files.at("/music/剪辑后的文件/坏.mp3").empty());
  EXPECT_THAT(files.directories, ::testing::Each(std::string("/music/剪辑后的文件/")));
  // The batch button is disabled for the whole run. Its caption shows each file's name and is
  // repainted each time. After the run it is enabled again and its caption is restored.
  EXPECT_THAT(controls.log,
              ElementsAre("disable 按钮7", "text 按钮7 a.mp3", "repaint 按钮7", "text 按钮7 B.MP3",
                          "repaint 按钮7", "text 按钮7 坏.mp3", "repaint 按钮7", "enable 按钮7",
                          "text 按钮7 ！！！剪辑此文件夹下的所有文件夹！！！"));
  // Every folder search the batch opened has been closed again.
  EXPECT_EQ(files.openSearches, 0);
  EXPECT_THAT(messages.shown, IsEmpty());
  // The player is left holding whatever it opened last, and the path field is untouched.
  EXPECT_EQ(player.calls.back(), "open /music/坏.mp3");
  EXPECT_EQ(controls.text(ctl::kPathField), "/music/a.mp3");
}

TEST_F(ProgramTest, BatchTestsLengthOnceAgainstTheOpenSong) {
  // Against the open 10 s song, 5 + 4 s fit; the 3 s song of the folder is shorter than that and
  // comes out empty instead of stopping the run.
  choose("/music/long.mp3", 10'000);
  files.listing = {"short.mp3", "long.mp3"};
  files.files["/music/short.mp3"] = countingBytes(300);
  files.files["/music/long.mp3"] = countingBytes(1000);
  player.lengths["/music/short.mp3"] = 3'000;
  setSeconds("5", "4");

  program.clicked(ctl::kBatchButton);

  EXPECT_TRUE(files.files.at("/music/剪辑后的文件/short.mp3").empty());
  // The long song holds 0.1 bytes per ms, and (10000 - 5000 - 4000) * 0.1 leaves 100 bytes.
  EXPECT_EQ(files.files.at("/music/剪辑后的文件/long.mp3").size(), 100u);
  EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(ProgramTest, BatchStopsEarlyWithAMessageAndTheButtonUsableAgain) {
  struct Case {
    const char* name;
    bool chooseSong;
    const char* head;
    Message message;
  };
  for (const Case& c :
       {Case{"no song", false, "0", {"请选择文件！", MessageIcon::None, ""}},
        Case{"too long", true, "11", {"请正确填写待剪切时间！", MessageIcon::None, ""}}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.chooseSong) rig.choose("/music/a.mp3", 10'000);
    // In the "too long" case, an 11 s head is more than the 10 s song.
    rig.setSeconds(c.head, "0");
    rig.files.listing = {"a.mp3"};
    rig.controls.log.clear();

    rig.program.clicked(ctl::kBatchButton);

    EXPECT_THAT(rig.messages.shown, ElementsAre(c.message));
    // The box comes between the disable and the enable, so the button is usable again after an
    // early stop.
    EXPECT_THAT(rig.controls.log,
                ElementsAre("disable 按钮7", "box " + c.message.text, "enable 按钮7"));
    EXPECT_THAT(rig.files.patterns, IsEmpty());
    EXPECT_THAT(rig.files.directories, IsEmpty());
  }
}

TEST_F(ProgramTest, BatchOverAFolderWithoutSongsOnlyChangesTheCaption) {
  choose("/music/a.mp3", 10'000);
  controls.log.clear();

  program.clicked(ctl::kBatchButton);

  // With no listing, no per-file caption entries appear, but the caption is still restored at the
  // end.
  EXPECT_THAT(controls.log, ElementsAre("disable 按钮7", "enable 按钮7",
                                        "text 按钮7 ！！！剪辑此文件夹下的所有文件夹！！！"));
  EXPECT_THAT(files.directories, IsEmpty());
  EXPECT_THAT(files.writes, IsEmpty());
}

TEST(FolderOf, KeepsEverythingUpToTheLastSlash) {
  EXPECT_EQ(folderOf("/home/用户/声音/歌.mp3"), "/home/用户/声音/");
  EXPECT_EQ(folderOf("/a.mp3"), "/");
  // With no slash in the path, the folder is empty.
  EXPECT_EQ(folderOf("a.mp3"), "");
}

}  // namespace
}  // namespace velkaro
