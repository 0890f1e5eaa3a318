// The window's menu: its options as the handlers keep and apply them, and hearing the cut.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/texts.h"
#include "tests/support/fakes.h"
#include "window/menu_options.h"
#include "window/program.h"

namespace velkaro {
namespace {

using fake::Message;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::uint8_t> countingBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// The program on fakes, with a menu and a settings store; a 10 s song of 10 000 bytes (one byte
// a millisecond) at /m/a.mp3 and another at /m/b.mp3.
struct Rig {
  explicit Rig(fake::FakeSettings kept = {}) : settings(std::move(kept)) {
    for (const char* path : {"/m/a.mp3", "/m/b.mp3"}) {
      files.files[path] = countingBytes(10'000);
      meter.lengths[path] = 10'000;
      player.playable.insert(path);
    }
    files.listing = {"a.mp3", "b.mp3"};
    program.attach(controls, &menu);
  }
  void load() { program.loadSong("/m/a.mp3"); }
  void seconds(std::string head, std::string tail) {
    controls.texts[Control::HeadField] = std::move(head);
    controls.texts[Control::TailField] = std::move(tail);
  }

  fake::FakeControls controls;
  fake::FakeMenu menu;
  fake::FakeSettings settings;
  fake::FakePlayer player;
  fake::FakeFileSystem files;
  fake::FakeMeter meter{files};
  fake::FakeFileDialog dialog;
  fake::FakeMessageBox messages;
  fake::FakeProcess process;
  Program program{{player, meter, files, dialog, messages, process, &settings}};
};

// Each item sets its option as velkaro-trim's flag does, shows it in the menu and keeps it.
TEST(WindowMenu, EachOptionSetsWhatItsFlagSets) {
  CutOptions sampleAccurate, headSilence, tailSilence, keepTime, keepNone, keepOne, fadeIn3,
      fadeOut5, normalize;
  sampleAccurate.toTheSample = true;
  headSilence.silence.head = true;
  tailSilence.silence.tail = true;
  keepTime.keepTime = true;
  keepNone.silence.keepSeconds = 0;
  keepOne.silence.keepSeconds = 1;
  fadeIn3.fadeInSeconds = 3;
  fadeOut5.fadeOutSeconds = 5;
  normalize.normalizeLufs = -18.0;
  // The choice each group starts with.
  const std::vector<MenuItem> defaultChoices = {MenuItem::KeepSilence025, MenuItem::FadeIn0,
                                                MenuItem::FadeOut0};
  const struct {
    const char* what;
    MenuItem item;
    CutOptions options;
    std::map<std::string, std::string> kept;
    std::optional<MenuItem> turnsOff;  // for a choice: its group's default
  } cases[] = {
      {"精确到采样",
       MenuItem::SampleAccurate,
       sampleAccurate,
       {{"sampleAccurate", "true"}},
       std::nullopt},
      {"剪掉开头的静音",
       MenuItem::HeadSilence,
       headSilence,
       {{"headSilence", "true"}},
       std::nullopt},
      {"剪掉结尾的静音",
       MenuItem::TailSilence,
       tailSilence,
       {{"tailSilence", "true"}},
       std::nullopt},
      {"保留原文件的修改时间", MenuItem::KeepTime, keepTime, {{"keepTime", "true"}}, std::nullopt},
      {"保留 0 秒",
       MenuItem::KeepSilence0,
       keepNone,
       {{"keepSilence", "0"}},
       MenuItem::KeepSilence025},
      {"保留 1 秒",
       MenuItem::KeepSilence1,
       keepOne,
       {{"keepSilence", "1"}},
       MenuItem::KeepSilence025},
      {"淡入 3 秒",
       MenuItem::FadeIn3,
       fadeIn3,
       {{"fadeIn", "3"}, {"fadeOut", "0"}},
       MenuItem::FadeIn0},
      {"淡出 5 秒",
       MenuItem::FadeOut5,
       fadeOut5,
       {{"fadeIn", "0"}, {"fadeOut", "5"}},
       MenuItem::FadeOut0},
      {"音量统一到 -18 LUFS",
       MenuItem::Normalize,
       normalize,
       {{"normalize", "true"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    EXPECT_EQ(rig.program.options(), CutOptions());
    for (const MenuItem choice : defaultChoices) EXPECT_TRUE(rig.menu.isChecked(choice));
    EXPECT_FALSE(rig.menu.isChecked(MenuItem::Normalize));
    rig.program.menuChosen(c.item);
    EXPECT_EQ(rig.program.options(), c.options);
    EXPECT_TRUE(rig.menu.isChecked(c.item));
    for (const auto& [key, value] : c.kept) EXPECT_EQ(rig.settings.values.at(key), value);
    // A choice turns the one before it off, and only in its own group; an option goes off again
    // when chosen again.
    for (const MenuItem choice : defaultChoices) {
      EXPECT_EQ(rig.menu.isChecked(choice), choice != c.turnsOff);
    }
    if (!c.turnsOff) {
      rig.program.menuChosen(c.item);
      EXPECT_EQ(rig.program.options(), CutOptions());
      EXPECT_FALSE(rig.menu.isChecked(c.item));
    }
  }
}

// While an end is cut at its silence its field rests, its value kept, and its seconds count
// for nothing; the other end's still count.
TEST(WindowMenu, SilenceOptionRestsItsFieldAndOnlyTheOtherEndsSecondsCount) {
  Rig rig;
  rig.load();
  rig.seconds("99", "1.5");
  rig.controls.log.clear();
  rig.program.menuChosen(MenuItem::HeadSilence);
  rig.program.menuChosen(MenuItem::TailSilence);
  rig.program.menuChosen(MenuItem::TailSilence);
  EXPECT_THAT(rig.controls.log,
              ElementsAre("disable 编辑框2", "disable 编辑框3", "enable 编辑框3"));
  EXPECT_EQ(rig.controls.text(Control::HeadField), "99");
  // 99 s at the head would not fit this 10 s song; with the head at its silence only the tail's
  // 1.5 s are tried, so the cut goes on to the cut to the sample, which this song (measured
  // without its frames) does not allow: the message names that, not the seconds.
  rig.program.cutFile();
  EXPECT_THAT(rig.messages.shown, ElementsAre(Message{text::problem(CutProblem::NotToTheSample),
                                                      MessageIcon::Exclamation, "提示"}));
  rig.program.menuChosen(MenuItem::HeadSilence);
  rig.program.cutFile();
  EXPECT_EQ(rig.messages.shown.back().text, text::kSecondsDoNotFit);
}

// Options come back in the next run, as they were left; a store that holds nonsense, or nothing
// a value can be read from, gives the defaults.
TEST(WindowMenu, OptionsLastBetweenRunsAndNonsenseGivesTheDefaults) {
  const std::vector<MenuItem> chosen = {
      MenuItem::SampleAccurate, MenuItem::TailSilence, MenuItem::KeepTime, MenuItem::KeepSilence05,
      MenuItem::FadeIn2,        MenuItem::FadeOut4,    MenuItem::Normalize};
  Rig first;
  for (const MenuItem item : chosen) first.program.menuChosen(item);
  Rig next(first.settings);
  EXPECT_EQ(next.program.options(), first.program.options());
  EXPECT_EQ(next.program.options().fadeInSeconds, 2);
  EXPECT_EQ(next.program.options().fadeOutSeconds, 4);
  EXPECT_EQ(next.program.options().normalizeLufs, kReferenceLufs);
  for (const MenuItem item : chosen) EXPECT_TRUE(next.menu.isChecked(item));
  for (const MenuItem item : {MenuItem::HeadSilence, MenuItem::FadeIn0, MenuItem::FadeOut0}) {
    EXPECT_FALSE(next.menu.isChecked(item));
  }
  EXPECT_THAT(next.controls.log, ElementsAre("disable 编辑框3"));

  const struct {
    const char* what;
    std::map<std::string, std::string> values;
  } stores[] = {
      {"nonsense",
       {{"sampleAccurate", "yes"},
        {"headSilence", "1"},
        {"tailSilence", ""},
        {"keepTime", "TRUE\n"},
        {"keepSilence", "0.3"},
        {"fadeIn", "6"},
        {"fadeOut", "1.5"},
        {"normalize", "1"},
        {"unknown", "true"}}},
      {"numbers the menu does not offer",
       {{"keepSilence", "nan"}, {"fadeIn", "-1"}, {"fadeOut", "2 "}, {"normalize", "-18"}}},
      {"written otherwise", {{"fadeIn", "1.0"}, {"fadeOut", "inf"}, {"normalize", "True"}}},
  };
  for (const auto& store : stores) {
    SCOPED_TRACE(store.what);
    fake::FakeSettings kept;
    kept.values = store.values;
    Rig corrupt(kept);
    EXPECT_EQ(corrupt.program.options(), CutOptions());
    for (const MenuItem item : {MenuItem::KeepSilence025, MenuItem::FadeIn0, MenuItem::FadeOut0}) {
      EXPECT_TRUE(corrupt.menu.isChecked(item));
    }
    EXPECT_FALSE(corrupt.menu.isChecked(MenuItem::Normalize));
    EXPECT_THAT(corrupt.controls.log, IsEmpty());
  }
}

// Fades and the loudness change the level of the song's frames; a song whose frames do not allow
// it (a Layer I/II song, or one measured without its frames as here) is refused with the reason
// velkaro-trim gives, and nothing is written or played. Turned off again, the cut goes ahead.
TEST(WindowMenu, ALevelChangeTheSongCannotTakeIsRefusedWithTheReason) {
  const struct {
    const char* what;
    MenuItem on;
    MenuItem off;
  } cases[] = {
      {"淡入 1 秒", MenuItem::FadeIn1, MenuItem::FadeIn0},
      {"淡出 5 秒", MenuItem::FadeOut5, MenuItem::FadeOut0},
      {"音量统一到 -18 LUFS", MenuItem::Normalize, MenuItem::Normalize},
  };
  const Message refused{text::problem(CutProblem::NoLevelChange), MessageIcon::Exclamation, "提示"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.load();
    rig.seconds("1", "1");
    rig.program.menuChosen(c.on);
    rig.dialog.answers.emplace_back("/out/a.mp3");
    rig.program.cutFile();
    rig.program.previewCut();
    EXPECT_THAT(rig.messages.shown, ElementsAre(refused, refused));
    EXPECT_FALSE(rig.files.files.contains("/out/a.mp3"));
    EXPECT_THAT(rig.player.stretches, IsEmpty());

    rig.program.menuChosen(c.off);
    EXPECT_EQ(rig.program.options(), CutOptions());
    rig.program.cutFile();
    EXPECT_EQ(rig.messages.shown.back().text, text::kSaved);
    ASSERT_TRUE(rig.files.files.contains("/out/a.mp3"));
  }
}

// The output of a cut and of each song of a batch gets its song's time where the option is on,
// and the time of its writing where it is off.
TEST(WindowMenu, KeepTimeGivesEveryOutputItsSongsTime) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "on" : "off");
    Rig rig;
    rig.files.times = {{"/m/a.mp3", 1'000'000'123}, {"/m/b.mp3", -5'000'000'000}};
    if (keep) rig.program.menuChosen(MenuItem::KeepTime);
    rig.load();
    rig.seconds("1", "1");
    rig.dialog.answers.emplace_back("/out/a.mp3");
    rig.program.cutFile();
    rig.program.cutFolder();
    EXPECT_EQ(rig.messages.shown.front().text, text::kSaved);
    ASSERT_TRUE(rig.files.files.contains("/m/剪辑后的文件/b.mp3"));
    const std::int64_t none = 0;
    EXPECT_EQ(rig.files.modifiedTime("/out/a.mp3"), keep ? 1'000'000'123 : none);
    EXPECT_EQ(rig.files.modifiedTime("/m/剪辑后的文件/a.mp3"), keep ? 1'000'000'123 : none);
    EXPECT_EQ(rig.files.modifiedTime("/m/剪辑后的文件/b.mp3"), keep ? -5'000'000'000 : none);
  }
}

// "试听剪辑" plays what "剪辑此文件" would keep: its first and last 3 s, or all of it where it is
// under 6 s; seconds that would not be cut get the cut's messages and nothing plays.
TEST(WindowMenu, PreviewPlaysTheEndsOfWhatTheCutKeeps) {
  const struct {
    const char* head;
    const char* tail;
    std::vector<PlayStretch> played;  // empty: nothing
    std::string message;
  } cases[] = {
      // One byte a millisecond: a head of 1 s keeps from byte 999, and 7000 bytes.
      {"1", "2", {{999, 3999}, {4999, 7999}}, ""},
      {"0", "0", {{0, 3000}, {7000, 10'000}}, ""},
      {"3", "2", {{2999, 7999}}, ""},
      {"6", "4", {}, std::string(text::kNothingKept)},
      {"8", "4", {}, std::string(text::kSecondsDoNotFit)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + " " + c.tail);
    Rig rig;
    rig.load();
    rig.seconds(c.head, c.tail);
    rig.program.menuChosen(MenuItem::PreviewCut);
    EXPECT_EQ(rig.player.stretches, c.played);
    if (c.message.empty()) {
      EXPECT_THAT(rig.messages.shown, IsEmpty());
      EXPECT_EQ(rig.player.state(), PlayerState::Playing);
    } else {
      ASSERT_EQ(rig.messages.shown.size(), 1u);
      EXPECT_EQ(rig.messages.shown.front().text, c.message);
    }
  }
}

TEST(WindowMenu, PreviewWaitsForASong) {
  Rig rig;
  EXPECT_FALSE(rig.menu.enabled.at(MenuItem::PreviewCut));
  rig.program.menuChosen(MenuItem::PreviewCut);
  EXPECT_EQ(rig.messages.shown.at(0).text, text::kChooseSongFirst);
  EXPECT_THAT(rig.player.calls, IsEmpty());
  rig.load();
  EXPECT_TRUE(rig.menu.enabled.at(MenuItem::PreviewCut));
}

}  // namespace
}  // namespace velkaro
