// The program's handlers over the real Windows adapters: the window, MCI, the file system and
// message boxes. Only the file dialog is scripted, because a person would answer it.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <ole2.h>
#include <shellapi.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "core/folder_batch.h"
#include "core/song_meter.h"
#include "platform/win32/mci_media_player.h"
#include "platform/win32/win32_file_dialog.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_text.h"
#include "tests/win32/test_support.h"
#include "window/main_window_layout.h"
#include "window/program.h"

namespace velkaro {
namespace {

using namespace std::chrono_literals;

// The exact bytes a plan lays out: ranges of the song and the bytes made for the output.
std::string outputOf(const CutPlan& plan, const std::string& original) {
  std::string bytes;
  for (const OutputPiece& piece : plan.pieces) {
    bytes += piece.bytes.empty() ? original.substr(static_cast<std::size_t>(piece.source.offset),
                                                   static_cast<std::size_t>(piece.source.count))
                                 : std::string(piece.bytes.begin(), piece.bytes.end());
  }
  return bytes;
}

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

// OLE on the test's thread for as long as it lives, where asked for.
class Ole {
 public:
  explicit Ole(bool wanted) : m_initialised(wanted && SUCCEEDED(OleInitialize(nullptr))) {}
  Ole(const Ole&) = delete;
  Ole& operator=(const Ole&) = delete;
  ~Ole() {
    if (m_initialised) OleUninitialize();
  }

 private:
  bool m_initialised;
};

class ProgramOnWin32Test : public ::testing::Test {
 protected:
  explicit ProgramOnWin32Test(bool ole = false)
      : m_ole(ole),
        m_program({m_player, m_meter, m_files, m_dialog, m_messages, m_process}),
        m_window(mainWindowLayout(), m_program) {
    m_program.attach(m_window, &m_window);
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

  // Every message posted so far handled, and those they posted in turn.
  void drain() { pump(0ms); }

  Ole m_ole;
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

  const std::string original = test::readFile(song);
  const std::string expected = outputOf(
      planCut(m_meter.measure(song), readTrimSeconds("0.5", "0.5"), m_files, song), original);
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

// --- The menu's options ---

// The texts of a menu's checked items, its submenus' included, in menu order.
std::vector<std::string> checkedItems(HMENU menu) {
  std::vector<std::string> checked;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (HMENU submenu = GetSubMenu(menu, i)) {
      for (std::string& inner : checkedItems(submenu)) checked.push_back(std::move(inner));
    } else if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) {
      wchar_t text[128] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, std::size(text), MF_BYPOSITION);
      checked.push_back(toUtf8(text));
    }
  }
  return checked;
}

// The last-write time as the file's entry holds it.
FILETIME lastWriteOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA entry{};
  GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &entry);
  return entry.ftLastWriteTime;
}

// "剪辑此文件" with an option of the menu on saves the bytes velkaro-trim.exe writes with the
// same option, for the same song and seconds.
TEST_F(ProgramOnWin32Test, ASaveWithAnOptionOnWritesWhatVelkaroTrimWritesWithIt) {
  struct Case {
    const char* what;
    const char* song;
    MenuItem option;
    MenuItem off;  // what turns it off again: the option itself, or its group's first choice
    const char* head;
    const char* tail;
    std::vector<std::string> options;  // velkaro-trim's, before the song
    std::vector<std::string> checked;  // the menu's checked items then
  };
  const Case cases[] = {
      {"to the sample",
       "vbr_xing.mp3",
       MenuItem::SampleAccurate,
       MenuItem::SampleAccurate,
       "0.77",
       "0.5",
       {"--sample-accurate", "--head", "0.77", "--tail", "0.5"},
       {"精确到采样", "0.25 秒", "不淡入", "不淡出"}},
      // The head field takes no part: what it holds is kept for later.
      {"the head at its silence, keeping the default quarter second",
       "silence_edges.mp3",
       MenuItem::HeadSilence,
       MenuItem::HeadSilence,
       "1",
       "0.5",
       {"--head", "silence", "--tail", "0.5"},
       {"剪掉开头的静音", "0.25 秒", "不淡入", "不淡出"}},
      {"a fade-in",
       "cbr_info.mp3",
       MenuItem::FadeIn1,
       MenuItem::FadeIn0,
       "0.2",
       "0.1",
       {"--fade-in", "1", "--head", "0.2", "--tail", "0.1"},
       {"0.25 秒", "淡入 1 秒", "不淡出"}},
      {"the loudness",
       "id3v2_tagged.mp3",
       MenuItem::Normalize,
       MenuItem::Normalize,
       "0.2",
       "0.1",
       {"--normalize", "--head", "0.2", "--tail", "0.1"},
       {"0.25 秒", "不淡入", "不淡出", "音量统一到 -18 LUFS"}},
  };
  BoxWatcher boxes;
  std::size_t saves = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string song = m_folder / ("歌 ё😀 " + std::string(c.song));
    const std::string target = m_folder / ("剪辑 " + std::string(c.song));
    ASSERT_TRUE(test::copyFile(test::fixture(c.song), song));
    m_dialog.answers = {song, target};
    click(Control::ChooseButton);
    m_window.setText(Control::HeadField, c.head);
    m_window.setText(Control::TailField, c.tail);
    m_program.menuChosen(c.option);
    EXPECT_EQ(checkedItems(m_window.contextMenu()), c.checked);
    click(Control::CutButton);
    ASSERT_TRUE(test::pumpUntil([&] { return boxes.texts().size() > saves; }, 10s));
    EXPECT_TRUE(boxes.texts()[saves].starts_with("保存成功!")) << boxes.texts()[saves];
    ++saves;

    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {song, "-o", m_folder / "by velkaro-trim.mp3"});
    const test::Outcome run = test::runTrim(arguments);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string expected = test::readFile(m_folder / "by velkaro-trim.mp3");
    EXPECT_TRUE(test::readFile(target) == expected) << "the cut differs from velkaro-trim's";
    // Without the option the cut is another one: the option made the difference.
    const test::Outcome plain =
        test::runTrim({"--head", c.head, "--tail", c.tail, song, "-o", m_folder / "plain.mp3"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(test::readFile(m_folder / "plain.mp3"), expected);
    // Off again for the next case.
    m_program.menuChosen(c.off);
  }
}

TEST_F(ProgramOnWin32Test, KeepingTheTimeGivesEachCutItsSongsModificationTime) {
  const std::string song = m_folder / "夜曲 ё😀.mp3";
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), song));
  // 2001-09-09 01:46:40 UTC, long before the cut is made.
  SYSTEMTIME moment{2001, 9, 0, 9, 1, 46, 40, 0};
  FILETIME songTime{};
  ASSERT_TRUE(SystemTimeToFileTime(&moment, &songTime));
  HANDLE file = CreateFileW(toWide(song).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &songTime));
  CloseHandle(file);

  BoxWatcher boxes;
  const std::string target = m_folder / "剪辑 ё😀.mp3";
  m_dialog.answers = {song, target};
  click(Control::ChooseButton);
  m_window.setText(Control::HeadField, "0.5");
  m_program.menuChosen(MenuItem::KeepTime);
  click(Control::CutButton);
  ASSERT_TRUE(test::pumpUntil([&] { return !boxes.texts().empty(); }, 10s));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"保存成功!"});
  ASSERT_NE(test::readFile(target), "<missing>");
  FILETIME cut = lastWriteOf(target);
  EXPECT_EQ(CompareFileTime(&cut, &songTime), 0);
  // The song itself is as it was, its time included.
  FILETIME after = lastWriteOf(song);
  EXPECT_EQ(CompareFileTime(&after, &songTime), 0);

  // The folder's songs too.
  click(Control::BatchButton);
  pump(100ms);
  const std::string batchCut = m_folder / "剪辑后的文件\\夜曲 ё😀.mp3";
  ASSERT_NE(test::readFile(batchCut), "<missing>");
  cut = lastWriteOf(batchCut);
  EXPECT_EQ(CompareFileTime(&cut, &songTime), 0);
}

// --- Files dropped onto the window ---

// Songs, a file that is not one and a folder, for the drop tests.
struct DropFiles {
  explicit DropFiles(const test::TempFolder& folder)
      : song(folder / "夜曲 ё😀.MP3"),
        other(folder / "b.mp3"),
        text(folder / "notes.txt"),
        disguised(folder / "a.mp3.txt"),
        subfolder(folder / "sub.mp3") {
    EXPECT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), song));
    EXPECT_TRUE(test::copyFile(test::fixture("vbr_xing.mp3"), other));
    EXPECT_TRUE(test::writeFile(text, "not a song"));
    EXPECT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), disguised));
    EXPECT_TRUE(CreateDirectoryW(toWide(subfolder).c_str(), nullptr));
  }
  // Drops the window refuses: no song, several, not named as one, a folder.
  std::vector<std::vector<std::string>> refused() const {
    return {{}, {song, other}, {text}, {disguised}, {subfolder}};
  }
  std::string song, other, text, disguised, subfolder;
};

// Where the thread has no OLE (whether it has depends on what ran on it before: Wine's media
// service sets it up), Explorer drops files as WM_DROPFILES; the window takes them by the same
// rule.
TEST_F(ProgramOnWin32Test, DroppedFilesMessagesFollowTheSameRule) {
  EXPECT_TRUE(m_window.dropTarget() ||
              (GetWindowLongW(m_window.handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES));
  const DropFiles files(m_folder);
  for (const auto& drop : files.refused()) {
    PostMessageW(m_window.handle(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(test::dropFiles(drop)), 0);
  }
  drain();
  EXPECT_EQ(text(Control::PathField), "");
  EXPECT_EQ(text(Control::LengthLabel), "歌曲总时间:0秒");
  EXPECT_EQ(m_player.state(), PlayerState::NotReady);

  PostMessageW(m_window.handle(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(test::dropFiles({files.song})), 0);
  drain();
  EXPECT_EQ(text(Control::PathField), files.song);
  EXPECT_EQ(text(Control::LengthLabel), "歌曲总时间:00:02");
  EXPECT_EQ(m_player.state(), PlayerState::Stopped);
}

// Files on the clipboard format Explorer drags them in.
class FileDrag final : public IDataObject {
 public:
  explicit FileDrag(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    *out = id == IID_IUnknown || id == IID_IDataObject ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = test::dropFiles(m_paths);
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK
                                                                           : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  std::vector<std::string> m_paths;
};

class ProgramWithOleTest : public ProgramOnWin32Test {
 protected:
  ProgramWithOleTest() : ProgramOnWin32Test(true) {}
};

// What the drag source is told while it drags over the window (and so which cursor it shows),
// and when it drops.
struct Effects {
  DWORD enter, over, drop;
};

Effects drag(IDropTarget& target, const std::vector<std::string>& paths) {
  FileDrag data(paths);
  const POINTL point{100, 100};
  constexpr DWORD kAllowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  Effects effects{kAllowed, kAllowed, kAllowed};
  target.DragEnter(&data, MK_LBUTTON, point, &effects.enter);
  target.DragOver(MK_LBUTTON, point, &effects.over);
  target.Drop(&data, 0, point, &effects.drop);
  return effects;
}

TEST_F(ProgramWithOleTest, ExplorerIsToldBeforeTheDropWhetherTheWindowTakesIt) {
  IDropTarget* target = m_window.dropTarget();
  ASSERT_NE(target, nullptr);
  // Registered with the system, which hands Explorer's drags to it.
  FileDrag unused({});
  EXPECT_EQ(RegisterDragDrop(m_window.handle(), target), DRAGDROP_E_ALREADYREGISTERED);

  const DropFiles files(m_folder);
  for (const auto& drop : files.refused()) {
    SCOPED_TRACE(drop.empty() ? std::string("nothing") : drop.front());
    const Effects effects = drag(*target, drop);
    EXPECT_EQ(effects.enter, DROPEFFECT_NONE);  // the no-drop cursor
    EXPECT_EQ(effects.over, DROPEFFECT_NONE);
    EXPECT_EQ(effects.drop, DROPEFFECT_NONE);
  }
  // While a box or dialog of the window is up, the window takes nothing.
  EnableWindow(m_window.handle(), FALSE);
  const Effects whileDisabled = drag(*target, {files.song});
  EnableWindow(m_window.handle(), TRUE);
  EXPECT_EQ(whileDisabled.enter, DROPEFFECT_NONE);
  EXPECT_EQ(whileDisabled.drop, DROPEFFECT_NONE);
  drain();
  EXPECT_EQ(text(Control::PathField), "");
  EXPECT_EQ(m_player.state(), PlayerState::NotReady);

  const Effects effects = drag(*target, {files.song});
  EXPECT_EQ(effects.enter, DROPEFFECT_COPY);
  EXPECT_EQ(effects.over, DROPEFFECT_COPY);
  EXPECT_EQ(effects.drop, DROPEFFECT_COPY);
  // Loaded from the message loop, once the drag source has been let go.
  EXPECT_EQ(text(Control::PathField), "");
  drain();
  EXPECT_EQ(text(Control::PathField), files.song);
  EXPECT_EQ(text(Control::LengthLabel), "歌曲总时间:00:02");
  EXPECT_EQ(m_player.state(), PlayerState::Stopped);
}

// --- Paths longer than MAX_PATH, through the real dialogs ---

TEST(ProgramWithDialogsOnWin32Test, ChoosesAndCutsASongUnderAPathOfAbout280Characters) {
  test::TempFolder base;
  const std::string folder = test::longFolder(base);
  ASSERT_TRUE(test::isFolder(folder));
  const std::string song = folder + "很长的路径里的一首歌 a long song name.mp3";
  const std::string target = folder + "很长的路径里的一首歌 a long song name-剪辑.mp3";
  ASSERT_GT(toWide(song).size(), 270u);
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), song));

  MciMediaPlayer player;
  Win32FileSystem files;
  Mp3SongMeter meter{files};
  FileDialogSettings settings = songDialogSettings();
  settings.initialFolder = base.path();
  Win32FileDialog dialog(settings);
  Win32MessageBox messages;
  NoExit process;
  Program program({player, meter, files, dialog, messages, process});
  Win32MainWindow window(mainWindowLayout(), program);
  program.attach(window);
  dialog.setOwner(window.handle());
  messages.setOwner(window.handle());
  window.show(SW_SHOWNORMAL);

  // A person types the long paths into the two dialogs and reads the box that follows.
  std::string boxText;
  const DWORD thread = GetCurrentThreadId();
  std::thread person([&] {
    for (const std::string& typed : {song, target}) {
      HWND box = test::findDialog(GetCurrentProcessId(), thread, 20s);
      if (!box) return;
      test::typeIntoFileDialog(box, typed);
      test::waitUntil([box] { return !IsWindow(box); }, 20s);
    }
    HWND box = test::findDialog(GetCurrentProcessId(), thread, 20s);
    if (!box) return;
    boxText = test::messageBoxText(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  SendMessageW(window.control(Control::ChooseButton), BM_CLICK, 0, 0);
  EXPECT_EQ(window.text(Control::PathField), song);
  EXPECT_EQ(window.text(Control::LengthLabel), "歌曲总时间:00:02");
  window.setText(Control::HeadField, "0.5");
  window.setText(Control::TailField, "0.5");
  SendMessageW(window.control(Control::CutButton), BM_CLICK, 0, 0);
  person.join();
  EXPECT_EQ(boxText, "保存成功!");

  const std::string original = test::readFile(song);
  const std::string expected =
      outputOf(planCut(meter.measure(song), readTrimSeconds("0.5", "0.5"), files, song), original);
  ASSERT_GT(expected.size(), 0u);
  EXPECT_EQ(test::readFile(target), expected);
  player.close();
}

}  // namespace
}  // namespace velkaro
