#include "platform/win32/win32_file_dialog.h"

#include <commdlg.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <utility>
#include <vector>

#include "platform/win32/win32_text.h"

namespace velkaro {

namespace {

// Room for the longest path NTFS allows.
constexpr std::size_t kPathBuffer = 32768;

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR found = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found)) && found) {
    path = found;
  }
  CoTaskMemFree(found);
  return path;
}

// "description\0pattern;pattern\0...\0\0", the form the dialogs take their filter in.
std::wstring filterText(const std::vector<FileFilter>& filters) {
  std::wstring text;
  for (const FileFilter& filter : filters) {
    text += toWide(filter.description);
    text += L'\0';
    for (std::size_t i = 0; i < filter.patterns.size(); ++i) {
      if (i > 0) text += L';';
      text += toWide(filter.patterns[i]);
    }
    text += L'\0';
  }
  text += L'\0';
  return text;
}

}  // namespace

Win32FileDialog::Win32FileDialog(FileDialogSettings settings) : m_settings(std::move(settings)) {}

std::wstring Win32FileDialog::startFolder() const {
  const std::wstring configured = toWide(m_settings.initialFolder);
  if (!configured.empty() && isFolder(configured)) return configured;
  for (const KNOWNFOLDERID* id : {&FOLDERID_Music, &FOLDERID_Profile}) {
    std::wstring folder = knownFolder(*id);
    if (!folder.empty() && isFolder(folder)) return folder;
  }
  return {};
}

std::optional<std::string> Win32FileDialog::choose(DialogType type) {
  const bool open = type == DialogType::Open;
  const std::wstring filter = filterText(m_settings.filters);
  std::vector<wchar_t> file(kPathBuffer, L'\0');
  std::wstring initialFolder;

  // The last path chosen opens the dialog in its folder with its name filled in; where that
  // folder has gone, the name alone is offered in the start folder.
  std::wstring last = toWide(m_lastPath);
  const std::size_t cut = last.find_last_of(L"\\/");
  if (cut != std::wstring::npos && !isFolder(last.substr(0, cut + 1))) {
    last.erase(0, cut + 1);
    initialFolder = startFolder();
  } else if (last.empty()) {
    initialFolder = startFolder();
  }
  last.resize(std::min(last.size(), file.size() - 1));
  std::copy(last.begin(), last.end(), file.begin());

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = m_owner ? m_owner : GetActiveWindow();
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
  // No default extension: a name typed without ".mp3" is saved as typed.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                 (open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
  const BOOL chosen = open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
  if (!chosen || file[0] == L'\0') return std::nullopt;
  m_lastPath = toUtf8(file.data());
  return m_lastPath;
}

}  // namespace velkaro
