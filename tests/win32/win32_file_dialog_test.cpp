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
  std::string folder;  // where the dialog opened
  std::string name;    // the file name it offered
};

std::string folderOf(HWND dialog) {
  wchar_t folder[MAX_PATH * 4] = {};
  SendMessageW(dialog, CDM_GETFOLDERPATH, std::size(folder), reinterpret_cast<LPARAM>(folder));
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return toUtf8(path);
}

// Runs the dialog while another thread looks at it, types `typed` as the file name when it is
// not empty and presses OK, or else cancels.
std::pair<std::optional<std::string>, Seen> answer(Win32FileDialog& dialog, DialogType type,
                                                   const std::string& typed, HWND owner = nullptr,
                                                   const std::atomic<int>* ticks = nullptr,
                                                   std::chrono::milliseconds keepUp = 300ms) {
  Seen seen;
  const DWORD thread = GetCurrentThreadId();
  std::thread user([&seen, &typed, thread, owner, ticks, keepUp] {
    HWND box = test::findDialog(GetCurrentProcessId(), thread, 15s);
    if (!box) return;
    seen.found = true;
    seen.ownerEnabled = owner && IsWindowEnabled(owner);
    const int ticksBefore = ticks ? ticks->load() : 0;
    // The dialog fills in its folder and name once it is up.
    std::this_thread::sleep_for(keepUp);
    if (ticks) seen.ticksWhileUp = ticks->load() - ticksBefore;
    seen.folder = folderOf(box);
    seen.name = test::windowText(GetDlgItem(box, cmb13));
    if (seen.name.empty()) seen.name = test::windowText(GetDlgItem(box, edt1));
    if (typed.empty()) {
      PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    const std::wstring name = toWide(typed);
    SendMessageW(box, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(name.c_str()));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  std::optional<std::string> chosen = dialog.choose(type);
  user.join();
  return {chosen, seen};
}

FileDialogSettings settingsIn(const std::string& folder) {
  return {{{"mp3音乐文件", {"*.mp3"}}}, folder};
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

  const auto [chosen, seen] = answer(dialog, DialogType::Open, song);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.folder, folder.path());
  EXPECT_EQ(chosen, song);

  // The save dialog starts on the song itself; a name typed without ".mp3" is kept as typed.
  const auto [saved, saveSeen] = answer(dialog, DialogType::Save, folder / "cut");
  EXPECT_EQ(saveSeen.folder, folder.path());
  EXPECT_EQ(saveSeen.name, "夜曲 ё😀.mp3");
  EXPECT_EQ(saved, folder / "cut");

  // Cancelled, it gives nothing and remembers what it had.
  const auto [cancelled, cancelSeen] = answer(dialog, DialogType::Open, "");
  EXPECT_EQ(cancelled, std::nullopt);
  EXPECT_EQ(cancelSeen.name, "cut");
}

TEST(Win32FileDialog, StartsOnASongOpenedAnotherWay) {
  test::TempFolder folder;
  Win32FileDialog dialog(settingsIn("Q:\\声音\\"));
  dialog.remember(folder / "从命令行.mp3");
  const auto [chosen, seen] = answer(dialog, DialogType::Open, "");
  EXPECT_EQ(seen.folder, folder.path());
  EXPECT_EQ(seen.name, "从命令行.mp3");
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
      answer(dialog, DialogType::Open, "", window.handle(), &events.ticks, 2200ms);
  ASSERT_TRUE(seen.found);
  EXPECT_FALSE(seen.ownerEnabled);
  EXPECT_GE(seen.ticksWhileUp, 2);
  EXPECT_EQ(chosen, std::nullopt);
  EXPECT_TRUE(IsWindowEnabled(window.handle()));
}

}  // namespace
}  // namespace velkaro
