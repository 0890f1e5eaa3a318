// Velkaro's start on Windows: builds the Win32 and MCI adapters, hands them to the program and
// runs the window's message loop.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <string>

#include "core/song_meter.h"
#include "platform/win32/mci_media_player.h"
#include "platform/win32/win32_arithmetic.h"
#include "platform/win32/win32_file_dialog.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_settings.h"
#include "platform/win32/win32_text.h"
#include "window/main_window_layout.h"
#include "window/program.h"

namespace velkaro {
namespace {

// The song named on the command line ("Open with Velkaro"), as the full path the open dialog
// would have returned; empty when there is none or it names no existing file.
std::wstring songFromCommandLine() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments) return {};
  std::wstring song;
  for (int i = 1; i < count && song.empty(); ++i) {
    if (arguments[i][0] == L'-' || arguments[i][0] == L'/') continue;
    const DWORD length = GetFullPathNameW(arguments[i], 0, nullptr, nullptr);
    if (length == 0) break;
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(arguments[i], length, full.data(), nullptr));
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      song = full;
    }
    break;
  }
  LocalFree(arguments);
  return song;
}

int runVelkaro(HINSTANCE instance, int showCommand) {
  setArithmeticState();
  // The screen-reader annotations, the file dialogs and the media service behind MCI are COM
  // objects; taking files dragged from Explorer needs OLE on top.
  const HRESULT com = OleInitialize(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The folder batch keeps the window from its message loop while it runs and repaints the
  // batch button itself after each song; Windows must not swap the window for a frozen
  // "not responding" copy meanwhile.
  DisableProcessWindowsGhosting();

  Win32Process process;
  Win32FileSystem files;
  Mp3SongMeter meter(files);
  MciMediaPlayer player;
  Win32MessageBox messages;
  Win32FileDialog dialog(songDialogSettings());
  // The menu's options, kept for the next start.
  Win32Settings settings;
  Program program({player, meter, files, dialog, messages, process, &settings});
  int code = 0;
  {
    Win32MainWindow window(mainWindowLayout(), program, instance);
    program.attach(window, &window);
    dialog.setOwner(window.handle());
    messages.setOwner(window.handle());
    window.show(showCommand);
    const std::wstring song = songFromCommandLine();
    if (!song.empty()) program.loadSong(toUtf8(song));
    code = window.run();
  }
  player.close();
  if (SUCCEEDED(com)) OleUninitialize();
  return code;
}

}  // namespace
}  // namespace velkaro

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return velkaro::runVelkaro(instance, showCommand);
}
