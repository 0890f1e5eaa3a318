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

}  // namespace
}  // namespace velkaro
