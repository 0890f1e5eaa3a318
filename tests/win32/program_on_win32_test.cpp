// The program's handlers over the real Windows adapters: the window, MCI, the file system and
// message boxes. Only the file dialog is scripted, because a person would answer it.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "core/song_meter.h"
#include "platform/win32/mci_media_player.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_text.h"
#include "tests/win32/test_support.h"
#include "core/folder_batch.h"
#include "window/main_window_layout.h"
#include "window/program.h"

namespace velkaro {
namespace {

using namespace std::chrono_literals;

class ScriptedDialog : public FileDialog {
 public:
  std::optional<std::string> choose(DialogType) override {
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void remember(const std::string&) override {}
  std::deque<std::optional<std::string>> answers;
};

class NoExit : public Process {
 public:
  void exit(int code) override { FAIL() << "the program asked to exit with " << code; }
};

// Dismisses every message box of this thread as it comes up and keeps its text.
class BoxWatcher {
 public:
  BoxWatcher() : m_thread(GetCurrentThreadId()) {
    m_watcher = std::thread([this] {
      while (!m_stop) {
        if (HWND box = test::findDialog(GetCurrentProcessId(), m_thread, 100ms)) {
          const std::string text = test::messageBoxText(box);
          {
            std::lock_guard lock(m_mutex);
            m_texts.push_back(text);
          }
          PostMessageW(box, WM_COMMAND, IDOK, 0);
          while (!m_stop && IsWindow(box)) std::this_thread::sleep_for(10ms);
        }
      }
    });
  }
  ~BoxWatcher() {
    m_stop = true;
    m_watcher.join();
  }
  std::vector<std::string> texts() {
    std::lock_guard lock(m_mutex);
    return m_texts;
  }

 private:
  DWORD m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<std::string> m_texts;
  std::thread m_watcher;
};

class ProgramOnWin32Test : public ::testing::Test {
 protected:
  ProgramOnWin32Test()
      : m_program({m_player, m_meter, m_files, m_dialog, m_messages, m_process}),
        m_window(mainWindowLayout(), m_program) {
    m_program.attach(m_window);
    m_window.show(SW_SHOWNORMAL);
    pump(50ms);
  }

  void pump(std::chrono::milliseconds duration) {
    test::pumpMessages(duration, [this](MSG& message) { m_window.processMessage(message); });
  }
  void click(Control button) {
    SendMessageW(m_window.control(button), BM_CLICK, 0, 0);
    pump(20ms);
  }
  std::string text(Control id) { return m_window.text(id); }

  test::TempFolder m_folder;
  MciMediaPlayer m_player;
  Win32FileSystem m_files;
  Mp3SongMeter m_meter{m_files};
  ScriptedDialog m_dialog;
  Win32MessageBox m_messages;
  NoExit m_process;
  Program m_program;
  Win32MainWindow m_window;
};

TEST_F(ProgramOnWin32Test, ChoosingPlayingAndPausingASong) {
  const std::string song = m_folder / "夜曲 ё😀.mp3";
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), song));
  m_dialog.answers = {song};
  click(Control::ChooseButton);
  EXPECT_EQ(text(Control::PathField), song);
  EXPECT_EQ(text(Control::LengthLabel), "歌曲总时间:00:02");

  click(Control::PlayButton);
  ASSERT_TRUE(test::pumpUntil([&] { return text(Control::PositionLabel) == "当前:00:01"; }, 3s,
                              [this](MSG& message) { m_window.processMessage(message); }));
  click(Control::PauseButton);
  EXPECT_EQ(m_player.state(), PlayerState::Paused);
  const std::string paused = text(Control::PositionLabel);
  pump(1200ms);
  EXPECT_EQ(text(Control::PositionLabel), paused);
}

TEST_F(ProgramOnWin32Test, NumberFieldsAreRewrittenWhenTheyLoseTheFocus) {
  struct Case {
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {{"1.50", "1.5"}, {"0.000", ""}, {"1.23456789", "1.23457"}, {"-", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetFocus(m_window.control(Control::HeadField));
    m_window.setText(Control::HeadField, c.typed);
    SetFocus(m_window.control(Control::PlayButton));
    pump(20ms);
    EXPECT_EQ(text(Control::HeadField), c.shown);
  }
}

TEST_F(ProgramOnWin32Test, CutsOneSongAndThenItsWholeFolder) {
  const std::string song = m_folder / "a.mp3";
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), song));
  ASSERT_TRUE(test::copyFile(test::fixture("vbr_xing.mp3"), m_folder / "B.MP3"));
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_no_info.mp3"), m_folder / "ё😀.mp3"));
  ASSERT_TRUE(test::writeFile(m_folder / "notes.txt", "not a song"));
  ASSERT_TRUE(CreateDirectoryW(toWide(m_folder / "sub.mp3").c_str(), nullptr));
  BoxWatcher boxes;
  const std::string target = m_folder / "cut";
  m_dialog.answers = {song, target};
  click(Control::ChooseButton);
  m_window.setText(Control::HeadField, "0.5");
  m_window.setText(Control::TailField, "0.5");
  click(Control::CutButton);
  ASSERT_TRUE(test::pumpUntil([&] { return !boxes.texts().empty(); }, 10s));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"保存成功!"});

  // The exact bytes the plan lays out: ranges of the song and the bytes made for the output.
  const CutPlan plan = planCut(m_meter.measure(song), readTrimSeconds("0.5", "0.5"));
  const std::string original = test::readFile(song);
  std::string expected;
  for (const OutputPiece& piece : plan.pieces) {
    expected += piece.bytes.empty()
                    ? original.substr(static_cast<std::size_t>(piece.source.offset),
                                      static_cast<std::size_t>(piece.source.count))
                    : std::string(piece.bytes.begin(), piece.bytes.end());
  }
  ASSERT_GT(expected.size(), 0u);
  EXPECT_LT(expected.size(), original.size());
  EXPECT_EQ(test::readFile(target), expected);

  click(Control::BatchButton);
  pump(100ms);
  const std::string output = m_folder / "剪辑后的文件\\";
  EXPECT_TRUE(test::isFolder(output));
  for (const char* name : {"a.mp3", "B.MP3", "ё😀.mp3"}) {
    SCOPED_TRACE(name);
    const std::string cut = test::readFile(output + name);
    EXPECT_NE(cut, "<missing>");
    EXPECT_LT(cut.size(), test::readFile(m_folder / name).size());
  }
  EXPECT_FALSE(test::exists(output + "notes.txt"));
  EXPECT_FALSE(test::exists(output + "sub.mp3"));
  EXPECT_EQ(text(Control::BatchButton), "！！！剪辑此文件夹下的所有文件夹！！！");
  EXPECT_TRUE(IsWindowEnabled(m_window.control(Control::BatchButton)));
  EXPECT_EQ(boxes.texts().size(), 1u);
}

// MCI holds the song it plays open without letting it be replaced, as Windows' media service
// does, so the program has to close the player before it saves over that song.
TEST_F(ProgramOnWin32Test, SavesACutOverTheSongItPlays) {
  const std::string song = m_folder / "song.mp3";
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), song));
  const std::size_t before = test::readFile(song).size();
  BoxWatcher boxes;
  m_dialog.answers = {song, song};
  click(Control::ChooseButton);
  click(Control::PlayButton);
  m_window.setText(Control::HeadField, "0.5");
  click(Control::CutButton);
  ASSERT_TRUE(test::pumpUntil([&] { return !boxes.texts().empty(); }, 10s));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"保存成功!"});
  EXPECT_LT(test::readFile(song).size(), before);
  // The player has the song as it is now.
  EXPECT_EQ(m_player.state(), PlayerState::Stopped);
  EXPECT_EQ(text(Control::LengthLabel), "歌曲总时间:00:02");
}

}  // namespace
}  // namespace velkaro
