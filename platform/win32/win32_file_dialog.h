#pragma once

#include <windows.h>

#include <string>

#include "platform/ports/file_dialog.h"

namespace velkaro {

// The common item dialogs (IFileOpenDialog, IFileSaveDialog): the file dialogs of current
// Windows, with paths of any length. No default extension: a name typed without ".mp3" is saved
// as typed. Each call initialises COM on its thread for as long as the dialog is up, where the
// program has not done so.
class Win32FileDialog final : public FileDialog {
 public:
  explicit Win32FileDialog(FileDialogSettings settings);

  // The window the dialog belongs to and disables while it is up; without one, the thread's
  // active window.
  void setOwner(HWND owner) { m_owner = owner; }

  std::optional<std::string> choose(DialogType type) override;
  void remember(const std::string& path) override { m_lastPath = path; }

  // The folder a dialog starts in while it has no file name: the settings' folder where it
  // exists, else the user's Music folder, else the user's profile folder.
  std::wstring startFolder() const;

 private:
  std::optional<std::wstring> run(DialogType type);

  FileDialogSettings m_settings;
  HWND m_owner = nullptr;
  std::string m_lastPath;
};

}  // namespace velkaro
