#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::test {

// A committed fixture from tests/fixtures, as a Windows path.
std::string fixture(std::string_view name);

// A folder of its own under the user's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
  // The folder, ending in "\".
  const std::string& path() const { return m_path; }
  std::string operator/(std::string_view name) const { return m_path + std::string(name); }
  // Bare names of everything directly in the folder, sorted.
  std::vector<std::string> names() const;

 private:
  std::string m_path;
};

// Two nested folders under `base`, 245 characters in all, so that a song in them has a path of
// about 280 characters: longer than MAX_PATH (260), which some implementations of the file
// dialogs (Wine's) keep their paths in. The innermost folder, ending in "\".
std::string longFolder(const TempFolder& base);

bool writeFile(const std::string& path, std::string_view bytes);
// The whole file; "<missing>" when it cannot be read.
std::string readFile(const std::string& path);
bool copyFile(const std::string& from, const std::string& to);
bool exists(const std::string& path);
bool isFolder(const std::string& path);

// Handles the thread's messages as they come for the given time.
void pumpMessages(std::chrono::milliseconds duration,
                  const std::function<void(MSG&)>& process = {});
// Handles messages until `done` holds or the limit has passed; the result tells which.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void(MSG&)>& process = {});

// A window's text, read the way another thread or process would.
std::string windowText(HWND window);

// The top-level windows of a thread, or of a process when the thread is 0.
std::vector<HWND> topLevelWindows(DWORD processId, DWORD threadId = 0);
// The first visible dialog-class window (a message box or a file dialog) of the thread.
HWND findDialog(DWORD processId, DWORD threadId, std::chrono::milliseconds limit);
// The text of a message box's message.
std::string messageBoxText(HWND box);

// A file dialog's file name box: its first visible edit control.
HWND fileNameBox(HWND dialog);
// Types a name into an open or save dialog, as a user would, and presses its OK button.
void typeIntoFileDialog(HWND dialog, const std::string& name);

// The files of a drag from Explorer (CF_HDROP): a DROPFILES block with the paths, in memory the
// receiver frees.
HGLOBAL dropFiles(const std::vector<std::string>& paths);

// What a run of velkaro-trim.exe left: its exit code (-1 when it did not end) and what it wrote.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs velkaro-trim.exe from the tests' folder with these arguments, as PowerShell or cmd
// starts it, standard output and error going to files.
Outcome runTrim(const std::vector<std::string>& args);

// Waits until `done` holds or the limit has passed, without handling this thread's messages.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace velkaro::test
