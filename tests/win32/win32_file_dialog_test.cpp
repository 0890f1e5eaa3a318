#include "platform/win32/win32_file_dialog.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <commdlg.h>
#include <dlgs.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_text.h"
#include "tests/win32/test_support.h"
#include "window/main_window_layout.h"

namespace velkaro {
namespace {

using namespace std::chrono_literals;

struct Seen {
  bool found = false;
  bool ownerEnabled = true;
  int ticksWhileUp = 0;
  std::string name;  // the file name it offered
};

// What the user does in the dialog: cancel it, confirm the name it offers, or type one.
struct Answer {
  enum { Cancel, Confirm, Type } action;
  std::string typed = {};
};
const Answer kCancel{Answer::Cancel};
const Answer kConfirm{Answer::Confirm};
Answer typing(std::string name) { return {Answer::Type, std::move(name)}; }

// Runs the dialog while another thread looks at it and answers it as a user would. The folder
// the dialog shows is seen in what a bare name typed into it comes back as.
std::pair<std::optional<std::string>, Seen> answer(Win32FileDialog& dialog, DialogType type,
                                                   const Answer& user, HWND owner = nullptr,
                                                   const std::atomic<int>* ticks = nullptr,
                                                   std::chrono::milliseconds keepUp = 300ms) {
  Seen seen;
  const DWORD thread = GetCurrentThreadId();
  std::thread person([&seen, &user, thread, owner, ticks, keepUp] {
    HWND box = test::findDialog(GetCurrentProcessId(), thread, 15s);
    if (!box) return;
    seen.found = true;
    seen.ownerEnabled = owner && IsWindowEnabled(owner);
    const int ticksBefore = ticks ? ticks->load() : 0;
    // The dialog fills in its folder and name once it is up.
    std::this_thread::sleep_for(keepUp);
    if (ticks) seen.ticksWhileUp = ticks->load() - ticksBefore;
    seen.name = test::windowText(test::fileNameBox(box));
    switch (user.action) {
      case Answer::Cancel:
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        break;
      case Answer::Confirm:
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        break;
      case Answer::Type:
        test::typeIntoFileDialog(box, user.typed);
        break;
    }
  });
  std::optional<std::string> chosen = dialog.choose(type);
  person.join();
  return {chosen, seen};
}

// The program's own dialog settings, starting in `folder`.
FileDialogSettings settingsIn(const std::string& folder) {
  FileDialogSettings settings = songDialogSettings();
  settings.initialFolder = folder;
  return settings;
}

TEST(Win32FileDialog, StartsInTheGivenFolderOrElseInTheMusicFolder) {
  test::TempFolder folder;
  EXPECT_EQ(toUtf8(Win32FileDialog(settingsIn(folder.path())).startFolder()), folder.path());
  const std::wstring fallback = Win32FileDialog(settingsIn("Q:\\声音\\")).startFolder();
  EXPECT_FALSE(fallback.empty());
  EXPECT_TRUE(test::isFolder(toUtf8(fallback)));
}

TEST(Win32FileDialog, OpensASongAndOffersItAgainNextTime) {
  test::TempFolder folder;
  const std::string song = folder / "夜曲 ё😀.mp3";
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), song));
  Win32FileDialog dialog(settingsIn(folder.path()));

  // It starts in the given folder: the bare name is the song there.
  const auto [chosen, seen] = answer(dialog, DialogType::Open, typing("夜曲 ё😀.mp3"));
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.name, "");
  EXPECT_EQ(chosen, song);

  // The save dialog starts on the song itself; a name typed without ".mp3" is kept as typed.
  const auto [saved, saveSeen] = answer(dialog, DialogType::Save, typing("cut"));
  EXPECT_EQ(saveSeen.name, "夜曲 ё😀.mp3");
  EXPECT_EQ(saved, folder / "cut");

  // Cancelled, it gives nothing and remembers what it had.
  const auto [cancelled, cancelSeen] = answer(dialog, DialogType::Open, kCancel);
  EXPECT_EQ(cancelled, std::nullopt);
  EXPECT_EQ(cancelSeen.name, "cut");

  // A full path typed in stands as it is.
  const auto [typedPath, typedSeen] = answer(dialog, DialogType::Open, typing(song));
  EXPECT_EQ(typedPath, song);
}

TEST(Win32FileDialog, StartsOnASongOpenedAnotherWay) {
  test::TempFolder folder;
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), folder / "从命令行.mp3"));
  Win32FileDialog dialog(settingsIn("Q:\\声音\\"));
  dialog.remember(folder / "从命令行.mp3");
  const auto [chosen, seen] = answer(dialog, DialogType::Open, kConfirm);
  EXPECT_EQ(seen.name, "从命令行.mp3");
  EXPECT_EQ(chosen, folder / "从命令行.mp3");
}

TEST(Win32FileDialog, TakesPathsLongerThanMaxPath) {
  test::TempFolder base;
  const std::string folder = test::longFolder(base);
  ASSERT_TRUE(test::isFolder(folder));
  const std::string song = folder + "很长的路径里的一首歌 a long song name.mp3";
  ASSERT_GT(toWide(song).size(), 270u);
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), song));
  Win32FileDialog dialog(settingsIn(base.path()));

  const auto [chosen, seen] = answer(dialog, DialogType::Open, typing(song));
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(chosen, song);

  // The save dialog starts in the song's long folder and offers its name; a name typed there,
  // and a long path typed in full, come back whole.
  const auto [saved, saveSeen] = answer(dialog, DialogType::Save, typing("剪辑后 cut"));
  EXPECT_EQ(saveSeen.name, "很长的路径里的一首歌 a long song name.mp3");
  EXPECT_EQ(saved, folder + "剪辑后 cut");
  const auto [savedFull, fullSeen] =
      answer(dialog, DialogType::Save, typing(folder + "全路径.mp3"));
  EXPECT_EQ(savedFull, folder + "全路径.mp3");
}

// A visible dialog-class window of the thread other than `besides`: a message box over the file
// dialog. Looked for until the limit has passed.
HWND findOtherDialog(DWORD thread, HWND besides, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    for (HWND window : test::topLevelWindows(GetCurrentProcessId(), thread)) {
      wchar_t className[64] = {};
      GetClassNameW(window, className, std::size(className));
      if (window != besides && std::wstring_view(className) == L"#32770" &&
          IsWindowVisible(window)) {
        return window;
      }
    }
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

// Saving to a path of any length asks before it replaces a file there, and only then: some
// implementations of the dialog (Wine's) asked about a new file whose path is longer than
// MAX_PATH. The question is the program's, over the dialog, with No as its default.
TEST(Win32FileDialog, AsksBeforeReplacingAFileAndOnlyThen) {
  test::TempFolder base;
  const std::string longFolder = test::longFolder(base);
  ASSERT_TRUE(test::isFolder(longFolder));
  // 286 characters in all.
  const std::string longName = "剪辑后的歌曲 " + std::string(41 - 7, 'n');
  ASSERT_EQ(toWide(longFolder + longName).size(), 286u);
  struct Case {
    const char* name;
    std::string path;
    bool exists;
    int reply;  // to the question, where it is asked
  };
  const Case cases[] = {
      {"new file, long path", longFolder + longName, false, 0},
      {"new file, short path", base / "新的.mp3", false, 0},
      {"existing file, long path, replaced", longFolder + longName, true, IDYES},
      {"existing file, long path, kept", longFolder + longName, true, IDNO},
      {"existing file, short path, replaced", base / "旧的.mp3", true, IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW((L"\\\\?\\" + toWide(c.path)).c_str());
    if (c.exists) {
      ASSERT_TRUE(test::writeFile(c.path, "old bytes"));
    }
    Win32FileDialog dialog(settingsIn(base.path()));

    struct Asked {
      bool asked = false;
      std::string text;
      std::string title;
      std::string dialogTitle;
      int defaultButton = 0;
      bool openAfterNo = false;
    } seen;
    const DWORD thread = GetCurrentThreadId();
    std::thread person([&] {
      HWND box = test::findDialog(GetCurrentProcessId(), thread, 15s);
      if (!box) return;
      std::this_thread::sleep_for(300ms);
      seen.dialogTitle = test::windowText(box);
      test::typeIntoFileDialog(box, c.path);
      HWND question = findOtherDialog(thread, box, c.exists ? 10s : 2s);
      if (!question) return;
      seen.asked = true;
      seen.text = test::messageBoxText(question);
      seen.title = test::windowText(question);
      for (int id : {IDYES, IDNO}) {
        const LONG style = GetWindowLongW(GetDlgItem(question, id), GWL_STYLE);
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) seen.defaultButton = id;
      }
      PostMessageW(question, WM_COMMAND, MAKEWPARAM(c.reply, BN_CLICKED), 0);
      if (c.reply == IDNO) {
        std::this_thread::sleep_for(500ms);
        seen.openAfterNo = IsWindowVisible(box);
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      }
    });
    const std::optional<std::string> chosen = dialog.choose(DialogType::Save);
    person.join();

    EXPECT_EQ(seen.asked, c.exists);
    if (c.exists) {
      const std::string name = c.path.substr(c.path.find_last_of('\\') + 1);
      EXPECT_EQ(seen.text, name + " 已存在。\n您想要替换它吗？");
      EXPECT_EQ(seen.title, seen.dialogTitle);
      EXPECT_EQ(seen.defaultButton, IDNO);
    }
    if (c.reply == IDNO) {
      EXPECT_TRUE(seen.openAfterNo);
      EXPECT_EQ(chosen, std::nullopt);
    } else {
      EXPECT_EQ(chosen, c.path);
    }
    // The dialog only chooses: the file is as it was.
    EXPECT_EQ(test::readFile(c.path), c.exists ? "old bytes" : "<missing>");
  }
}

class TickCounter : public WindowEvents {
 public:
  void clicked(Control) override {}
  void focusLost(Control) override {}
  void timerTick() override { ++ticks; }
  void willBeDestroyed() override {}
  std::atomic<int> ticks{0};
};

TEST(Win32FileDialog, DisablesItsWindowWhileTheTimerKeepsTicking) {
  TickCounter events;
  Win32MainWindow window(mainWindowLayout(), events);
  window.show();
  test::TempFolder folder;
  Win32FileDialog dialog(settingsIn(folder.path()));
  dialog.setOwner(window.handle());
  const auto [chosen, seen] =
      answer(dialog, DialogType::Open, kCancel, window.handle(), &events.ticks, 2200ms);
  ASSERT_TRUE(seen.found);
  EXPECT_FALSE(seen.ownerEnabled);
  EXPECT_GE(seen.ticksWhileUp, 2);
  EXPECT_EQ(chosen, std::nullopt);
  EXPECT_TRUE(IsWindowEnabled(window.handle()));
}

}  // namespace
}  // namespace velkaro
