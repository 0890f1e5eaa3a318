/*
 * Test helpers over the Win32 API. TempFolder makes a uniquely named folder under the temp path
 * and deletes its whole tree when destroyed. Alongside it sit byte-level file helpers, message
 * pumps and polling waits bounded by a time limit, and lookups of dialog windows and their
 * controls by class name. dropFiles builds a wide-character drop block, and runTrim starts
 * velkaro-trim.exe from the test binary's folder, capturing its exit code, standard output and
 * standard error through files in its own TempFolder. Folder paths end in a backslash, so names
 * and "*" are appended directly.
 */
#include "tests/win32/test_support.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

#include "platform/win32/win32_text.h"

namespace velkaro::test {

namespace {

// Depth-first delete; folder must end in a backslash for "*" and entry names to join it. Failures
// are ignored, so a folder that keeps an entry simply stays.
void removeTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // FindFirstFileW also lists "." and ".."; following them would recurse into this folder or
      // its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + name;
      // Attributes are reset first so read-only files and folders can still be deleted.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(path + L"\\");
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// One argument as the C runtime reads it back: quoted, with the backslashes before a quote
// doubled.
std::wstring quotedArgument(const std::wstring& argument) {
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are counted, not copied, until the next character decides their count: before a
    // quote n become 2n+1, doubling them and escaping the quote; elsewhere they stay n. Example:
    // a\"b becomes "a\\\"b".
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

HANDLE inheritableFile(const std::string& path) {
  // bInheritHandle is TRUE so the child, created with handle inheritance on, can write to it;
  // CREATE_ALWAYS truncates any earlier file.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Enumeration callback: the LPARAM carries the target vector, and returning TRUE keeps the
// enumeration going.
BOOL CALLBACK collectWindow(HWND window, LPARAM found) {
  reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

}  // namespace

std::string fixture(std::string_view name) {
  // The build machine's path; under Wine its root is the Z: drive.
  std::string path = VELKARO_FIXTURES;
  // A path starting with '/' comes from a Unix build tree; "/src/fixtures" with name x.mp3 becomes
  // "Z:\src\fixtures\x.mp3".
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path + "\\" + std::string(name);
}

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  std::random_device random;
  for (;;) {
    const std::wstring folder =
        std::wstring(base) + L"velkaro-test-" + std::to_wstring(random()) + L"\\";
    // Tries fresh random names until a creation succeeds, so an existing folder is never reused.
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      // The stored path keeps its trailing backslash.
      m_path = toUtf8(folder);
      return;
    }
  }
}

TempFolder::~TempFolder() { removeTree(toWide(m_path)); }

std::vector<std::string> TempFolder::names() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(toWide(m_path + "*").c_str(), &entry);
  // A folder that cannot be listed yields an empty list.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(toUtf8(name));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  // Sorted so results do not depend on the file system's listing order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string longFolder(const TempFolder& base) {
  std::wstring folder = toWide(base.path()) + std::wstring(100, L'a') + L"长路径文件夹\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  // The temporary folder's name varies in length; the result does not.
  constexpr std::size_t kLength = 245;
  // Pads with 'b' so the result is exactly 245 wide characters: a first folder of 150 characters
  // gets 92 b's plus the three characters of 歌曲\.
  folder += std::wstring(kLength - folder.size() - 3, L'b') + L"歌曲\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return toUtf8(folder);
}

bool writeFile(const std::string& path, std::string_view bytes) {
  HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // Success needs the call to succeed and every byte to be written.
  return ok && written == bytes.size();
}

std::string readFile(const std::string& path) {
  HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // An unopenable file reads as "<missing>", unlike an empty file's "".
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  // Stops when ReadFile fails or succeeds with zero bytes, which marks end of file.
  while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0)
    bytes.append(chunk, read);
  CloseHandle(file);
  return bytes;
}

bool copyFile(const std::string& from, const std::string& to) {
  // FALSE lets the copy overwrite an existing target.
  return CopyFileW(toWide(from).c_str(), toWide(to).c_str(), FALSE) != 0;
}

bool exists(const std::string& path) {
  return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void pumpMessages(std::chrono::milliseconds duration, const std::function<void(MSG&)>& process) {
  // done is never true, so this always pumps for the full duration.
  pumpUntil([] { return false; }, duration, process);
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void(MSG&)>& process) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG message;
    // Drains every queued message before checking done; without process, messages get the standard
    // translate and dispatch.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (process) {
        process(message);
      } else {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    // Sleeps at most 20 ms or until input arrives, so done is rechecked even when no messages
    // come.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left, 20)),
                              QS_ALLINPUT);
  }
}

std::string windowText(HWND window) {
  wchar_t text[4096] = {};
  DWORD_PTR copied = 0;
  // The buffer starts zeroed, so a failed or timed-out send gives an empty string; text past 4095
  // characters is cut off.
  SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  return toUtf8(text);
}

std::vector<HWND> topLevelWindows(DWORD processId, DWORD threadId) {
  std::vector<HWND> all;
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&all));
  std::vector<HWND> found;
  for (HWND window : all) {
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    // A threadId of 0 matches any thread of the process.
    if (process == processId && (threadId == 0 || thread == threadId)) found.push_back(window);
  }
  return found;
}

HWND findDialog(DWORD processId, DWORD threadId, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    for (HWND window : topLevelWindows(processId, threadId)) {
      wchar_t className[64] = {};
      GetClassNameW(window, className, std::size(className));
      // "#32770" is the system dialog class, used by message boxes and common file dialogs. The
      // loop checks at least once even for a zero limit.
      if (std::wstring_view(className) == L"#32770" && IsWindowVisible(window)) return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

std::string messageBoxText(HWND box) {
  // The message is the box's one static control that shows text.
  std::vector<HWND> children;
  EnumChildWindows(box, collectWindow, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    wchar_t className[64] = {};
    GetClassNameW(child, className, std::size(className));
    if (std::wstring_view(className) != L"Static") continue;
    // Icon statics show an image, not the message.
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
    const std::string text = windowText(child);
    if (!text.empty()) return text;
  }
  return {};
}

HWND fileNameBox(HWND dialog) {
  std::vector<HWND> children;
  EnumChildWindows(dialog, collectWindow, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    wchar_t className[64] = {};
    GetClassNameW(child, className, std::size(className));
    // The first visible Edit child is taken as the file-name box.
    if (std::wstring_view(className) == L"Edit" && IsWindowVisible(child)) return child;
  }
  return nullptr;
}

void typeIntoFileDialog(HWND dialog, const std::string& name) {
  const std::wstring wide = toWide(name);
  SendMessageTimeoutW(fileNameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                      SMTO_ABORTIFHUNG, 5000, nullptr);
  // Posted rather than sent, so the caller returns at once while the dialog handles OK.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

HGLOBAL dropFiles(const std::vector<std::string>& paths) {
  std::wstring list;
  for (const std::string& path : paths) list += toWide(path) + L'\0';
  list += L'\0';
  // Layout: DROPFILES header, then NUL-terminated wide paths closed by one more NUL; {"a","b"}
  // gives L"a\0b\0\0", ten bytes after the header.
  const std::size_t size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  // GHND zeroes the block, so the drop point and fNC stay zero. The caller owns the returned
  // handle.
  HGLOBAL memory = GlobalAlloc(GHND, size);
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // done is checked first, so an already-met condition returns true without sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Outcome runTrim(const std::vector<std::string>& args) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program = self;
  // velkaro-trim.exe is expected beside the running test executable.
  program = program.substr(0, program.find_last_of(L'\\') + 1) + L"velkaro-trim.exe";
  std::wstring commandLine = quotedArgument(program);
  for (const std::string& arg : args) commandLine += L" " + quotedArgument(toWide(arg));

  TempFolder capture;
  HANDLE out = inheritableFile(capture / "out");
  HANDLE err = inheritableFile(capture / "err");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Standard input is passed through from this process.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  Outcome outcome;
  // Handle inheritance passes out and err to the child; commandLine.data() is writable because
  // CreateProcessW may change the buffer.
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                     nullptr, &startup, &process)) {
    DWORD code = 0;
    // After 60 seconds, or if the exit code cannot be read, the child is killed and outcome.code
    // keeps its default.
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &code)) {
      outcome.code = static_cast<int>(code);
    } else {
      TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Handles are closed before the files are read back.
  CloseHandle(out);
  CloseHandle(err);
  outcome.out = readFile(capture / "out");
  outcome.err = readFile(capture / "err");
  return outcome;
}

}  // namespace velkaro::test
