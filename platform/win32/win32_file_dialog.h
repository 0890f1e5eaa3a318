#pragma once

#include <windows.h>

#include <string>

#include "platform/ports/file_dialog.h"

namespace velkaro {

// The common open and save dialogs (GetOpenFileNameW, GetSaveFileNameW).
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
  FileDialogSettings m_settings;
  HWND m_owner = nullptr;
  std::string m_lastPath;
};

}  // namespace velkaro
