// velkaro.exe itself, started as a user starts it.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/win32/win32_text.h"
#include "tests/win32/test_support.h"

namespace velkaro {
namespace {

using namespace std::chrono_literals;

std::wstring programPath() {
  // The build puts every executable in one folder.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"velkaro.exe";
}

BOOL CALLBACK collect(HWND window, LPARAM found) {
  reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

class RunningProgram {
 public:
  explicit RunningProgram(const std::wstring& arguments, const std::wstring& folder = {}) {
    std::wstring commandLine = L"\"" + programPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    m_started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.empty() ? nullptr : folder.c_str(), &startup, &m_process);
  }
  ~RunningProgram() {
    if (!m_started) return;
    if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(m_process.hProcess, 1);
    }
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
  }
  bool started() const { return m_started; }

  // The window titled "Velkaro", once it is up.
  HWND window(std::chrono::milliseconds limit = 20s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      for (HWND candidate : test::topLevelWindows(m_process.dwProcessId)) {
        if (IsWindowVisible(candidate) && test::windowText(candidate) == "Velkaro") {
          return candidate;
        }
      }
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
  }
  // The control whose text starts with `prefix`.
  static HWND child(HWND window, std::string_view prefix) {
    std::vector<HWND> children;
    EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&children));
    for (HWND candidate : children) {
      if (test::windowText(candidate).starts_with(prefix)) return candidate;
    }
    return nullptr;
  }
  HWND messageBox(std::chrono::milliseconds limit = 20s) const {
    return test::findDialog(m_process.dwProcessId, 0, limit);
  }
  // The exit code; -1 while the program still runs after the limit.
  int exitCode(std::chrono::milliseconds limit = 20s) const {
    if (WaitForSingleObject(m_process.hProcess, static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0) {
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION m_process{};
  bool m_started = false;
};

TEST(VelkaroExe, EscEndsTheProgramWithCodeZero) {
  RunningProgram program(L"");
  ASSERT_TRUE(program.started());
  HWND window = program.window();
  ASSERT_NE(window, nullptr);
  // The first button has the focus at the start; Esc reaches whichever control has it.
  HWND choose = RunningProgram::child(window, "选择歌曲");
  ASSERT_NE(choose, nullptr);
  PostMessageW(choose, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(VelkaroExe, LoadsTheSongNamedOnTheCommandLine) {
  // A name relative to the working folder, as a file manager's "Open with" may pass it.
  const std::string fixture = test::fixture("cbr_info.mp3");
  const std::string folder = fixture.substr(0, fixture.rfind('\\') + 1);
  RunningProgram program(L"cbr_info.mp3", toWide(folder));
  ASSERT_TRUE(program.started());
  HWND window = program.window();
  ASSERT_NE(window, nullptr);
  HWND length = nullptr;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!(length = RunningProgram::child(window, "歌曲总时间:00:02")) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(length, nullptr);
  EXPECT_NE(RunningProgram::child(window, fixture), nullptr) << "the full path is shown";
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(VelkaroExe, ASongThatCannotBePlayedEndsTheProgramAfterSayingSo) {
  test::TempFolder folder;
  ASSERT_TRUE(test::writeFile(folder / "空的 song.mp3", ""));
  RunningProgram program(L"\"" + toWide(folder / "空的 song.mp3") + L"\"");
  ASSERT_TRUE(program.started());
  HWND box = program.messageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(test::windowText(box), "提示");
  EXPECT_EQ(test::messageBoxText(box), "系统错误!无法进行转换!");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.exitCode(), 0);
}

// The edit boxes that show `text`.
std::vector<HWND> fieldsShowing(HWND window, std::string_view text) {
  std::vector<HWND> children;
  EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&children));
  std::vector<HWND> fields;
  for (HWND candidate : children) {
    wchar_t className[16] = {};
    GetClassNameW(candidate, className, std::size(className));
    if (std::wstring_view(className) == L"Edit" && test::windowText(candidate) == text) {
      fields.push_back(candidate);
    }
  }
  return fields;
}

void setText(HWND control, const std::string& text) {
  const std::wstring wide = toWide(text);
  SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                      SMTO_ABORTIFHUNG, 5000, nullptr);
}

// After each box the user goes on with the keyboard: the box belongs to the window, which is the
// active window again once it has gone, so Esc reaches it without a click.
TEST(VelkaroExe, EveryMessageBoxHandsTheKeyboardBackToTheWindow) {
  test::TempFolder folder;
  const std::string song = folder / "夜曲.mp3";
  ASSERT_TRUE(test::copyFile(test::fixture("cbr_info.mp3"), song));
  // The batch cannot cut this one and says so at the end.
  ASSERT_TRUE(test::writeFile(folder / "坏的.mp3", "not a song"));
  RunningProgram program(L"\"" + toWide(song) + L"\"");
  ASSERT_TRUE(program.started());
  HWND window = program.window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(test::waitUntil(
      [&] { return RunningProgram::child(window, "歌曲总时间:00:02") != nullptr; }, 20s));
  const std::vector<HWND> fields = fieldsShowing(window, "0.000");
  ASSERT_EQ(fields.size(), 2u);
  HWND cut = RunningProgram::child(window, "剪辑此文件");
  HWND batch = RunningProgram::child(window, "！！！");
  ASSERT_NE(cut, nullptr);
  ASSERT_NE(batch, nullptr);

  // Dismisses the box that comes up with its OK, as Enter would, and waits for the window to be
  // the foreground window again.
  const auto dismiss = [&](std::string_view expected) {
    SCOPED_TRACE(std::string(expected));
    HWND box = program.messageBox();
    ASSERT_NE(box, nullptr);
    if (!expected.empty()) {
      EXPECT_EQ(test::messageBoxText(box), expected);
    }
    EXPECT_FALSE(IsWindowEnabled(window)) << "the window waits for its box";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(test::waitUntil(
        [&] { return !IsWindow(box) && GetForegroundWindow() == window; }, 10s))
        << "the foreground window is " << GetForegroundWindow();
  };

  // A cut refused: the seconds do not fit the song.
  for (HWND field : fields) setText(field, "999");
  PostMessageW(cut, BM_CLICK, 0, 0);
  dismiss("请正确填写待剪切时间！");

  // A single cut, saved through the save dialog.
  for (HWND field : fields) setText(field, "0.5");
  PostMessageW(cut, BM_CLICK, 0, 0);
  HWND save = program.messageBox();
  ASSERT_NE(save, nullptr);
  test::typeIntoFileDialog(save, folder / "剪辑.mp3");
  ASSERT_TRUE(test::waitUntil([save] { return !IsWindow(save); }, 10s));
  dismiss("保存成功!");

  // The batch, which ends with the list of songs it could not cut.
  PostMessageW(batch, BM_CLICK, 0, 0);
  dismiss("");
  EXPECT_TRUE(test::isFolder(folder / "剪辑后的文件"));

  // Esc, typed on the keyboard, goes to whatever window is active.
  INPUT keys[2] = {};
  for (INPUT& key : keys) {
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = VK_ESCAPE;
  }
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace velkaro
