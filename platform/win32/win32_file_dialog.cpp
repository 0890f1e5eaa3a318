#include "platform/win32/win32_file_dialog.h"

#include <commctrl.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <utility>
#include <vector>

#include "platform/win32/win32_text.h"

namespace velkaro {

namespace {

constexpr UINT_PTR kOkSubclass = 1;

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The path as the file functions take it at any length: past MAX_PATH with the "\\?\" prefix,
// which turns off the parsing of "." and ".." and of slashes, so only for a full path.
std::wstring anyLength(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.starts_with(L"\\\\?\\")) return path;
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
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

// Holds a COM interface and releases it.
template <typename T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (m_pointer) m_pointer->Release();
  }
  T* operator->() const { return m_pointer; }
  T* get() const { return m_pointer; }
  T** put() { return &m_pointer; }
  void** putVoid() { return reinterpret_cast<void**>(&m_pointer); }
  explicit operator bool() const { return m_pointer != nullptr; }

 private:
  T* m_pointer = nullptr;
};

// A shell item's file-system path; empty when it has none.
std::wstring pathOf(IShellItem* item) {
  std::wstring path;
  PWSTR name = nullptr;
  if (item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) path = name;
  CoTaskMemFree(name);
  return path;
}

std::wstring fullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
  return full;
}

// What a name typed into the dialog names: a full path as it stands, else a path within the
// folder the dialog shows ("\x" within that folder's drive).
std::wstring resolveTyped(const std::wstring& folder, const std::wstring& typed) {
  if (typed.empty()) return {};
  const bool hasDrive = typed.size() >= 2 && typed[1] == L':';
  const bool rooted = typed[0] == L'\\' || typed[0] == L'/';
  if (hasDrive || (rooted && typed.size() >= 2 && (typed[1] == L'\\' || typed[1] == L'/'))) {
    return fullPath(typed);
  }
  if (folder.empty()) return fullPath(typed);
  if (rooted) return fullPath(folder.substr(0, 2) + typed);
  std::wstring path = folder;
  if (path.back() != L'\\') path += L'\\';
  return fullPath(path + typed);
}

std::wstring longForm(const std::wstring& path) {
  const DWORD length = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  full.resize(GetLongPathNameW(path.c_str(), full.data(), length));
  return full;
}

// The same path with its folders, and the file where it exists, written in their short (8.3)
// names where the volume has them; the path as it is where it has none.
std::wstring shortForm(const std::wstring& path) {
  std::size_t existing = path.size();
  while (existing > 0 && !exists(path.substr(0, existing))) {
    const std::size_t cut = path.find_last_of(L'\\', existing - 1);
    if (cut == std::wstring::npos || cut < 3) return path;
    existing = cut;
  }
  const std::wstring head = path.substr(0, existing);
  const DWORD length = GetShortPathNameW(head.c_str(), nullptr, 0);
  if (length == 0) return path;
  std::wstring shortHead(length, L'\0');
  shortHead.resize(GetShortPathNameW(head.c_str(), shortHead.data(), length));
  return shortHead + path.substr(existing);
}

// What the dialog itself names: the folder it shows, and the name in its file name box.
std::wstring shownFolder(IFileDialog& dialog) {
  Com<IShellItem> folder;
  return SUCCEEDED(dialog.GetFolder(folder.put())) ? pathOf(folder.get()) : std::wstring();
}

std::wstring typedName(IFileDialog& dialog) {
  std::wstring typed;
  PWSTR name = nullptr;
  if (SUCCEEDED(dialog.GetFileName(&name)) && name) typed = name;
  CoTaskMemFree(name);
  return typed;
}

// Follows the dialog: once it is up, watches its OK, and when the user confirms a file, keeps
// the path the program returns.
class DialogEvents final : public IFileDialogEvents {
 public:
  // `replaceQuestion` set: a save dialog, which asks it before it returns an existing file.
  DialogEvents(IFileDialog& dialog, std::wstring replaceQuestion)
      : m_dialog(dialog), m_replaceQuestion(std::move(replaceQuestion)) {}
  ~DialogEvents() {
    if (m_window) RemoveWindowSubclass(m_window, okPressed, kOkSubclass);
  }

  const std::wstring& chosen() const { return m_chosen; }

  // IUnknown. The object lives on the stack of the call that shows the dialog, which outlives
  // every reference the dialog takes.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IFileDialogEvents) {
      *out = static_cast<IFileDialogEvents*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog* dialog) override {
    // The dialog's own result where it names an existing file: one picked from the list (whose
    // name the box may show without its extension) or a shortcut followed. Otherwise the name as
    // typed, in the folder shown: saving adds no extension to it, although some implementations
    // of the dialog (Wine's) add the filter's to their result.
    Com<IShellItem> result;
    const std::wstring own =
        SUCCEEDED(dialog->GetResult(result.put())) ? pathOf(result.get()) : std::wstring();
    if (isFile(own)) {
      m_chosen = longForm(own);
    } else {
      std::wstring typed = resolveTyped(shownFolder(*dialog), typedName(*dialog));
      const std::size_t cut = typed.find_last_of(L'\\');
      if (isFile(typed)) {
        typed = longForm(typed);
      } else if (cut != std::wstring::npos) {
        typed = longForm(typed.substr(0, cut)) + typed.substr(cut);
      }
      m_chosen = typed;
    }
    // The dialog stays open where the user keeps the file.
    if (!m_replaceQuestion.empty() && isFile(anyLength(m_chosen)) && !replaceAnswered(*dialog)) {
      m_chosen.clear();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog* dialog) override {
    watchOk(*dialog);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*,
                                             FDE_SHAREVIOLATION_RESPONSE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*,
                                        FDE_OVERWRITE_RESPONSE*) override {
    return E_NOTIMPL;
  }

 private:
  void watchOk(IFileDialog& dialog) {
    if (m_window) return;
    Com<IOleWindow> window;
    if (FAILED(dialog.QueryInterface(IID_IOleWindow, window.putVoid())) ||
        FAILED(window->GetWindow(&m_window)) || !m_window) {
      m_window = nullptr;
      return;
    }
    SetWindowSubclass(m_window, okPressed, kOkSubclass, reinterpret_cast<DWORD_PTR>(this));
  }

  // The question the save dialog would ask with FOS_OVERWRITEPROMPT, in a message box over it
  // with its title: whether the file is there is the program's to tell, at any length of path.
  // No is the default, as in Qt's dialog.
  bool replaceAnswered(IFileDialog& dialog) {
    HWND window = nullptr;
    Com<IOleWindow> ole;
    if (FAILED(dialog.QueryInterface(IID_IOleWindow, ole.putVoid())) ||
        FAILED(ole->GetWindow(&window))) {
      window = nullptr;
    }
    std::wstring title(256, L'\0');
    title.resize(window ? static_cast<std::size_t>(GetWindowTextW(window, title.data(), 256)) : 0);
    const std::size_t cut = m_chosen.find_last_of(L'\\');
    const std::wstring name = cut == std::wstring::npos ? m_chosen : m_chosen.substr(cut + 1);
    const std::wstring question = name + m_replaceQuestion;
    return MessageBoxW(window, question.c_str(), title.c_str(),
                       MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
  }

  // Some implementations of the dialog (Wine's) work a typed name out in a buffer of MAX_PATH
  // characters. A longer path is handed to them in its short form where the volume has one;
  // the path the program gets back is written out in full again.
  void beforeOk() {
    const std::wstring typed = typedName(m_dialog);
    if (typed.find_first_of(L"*?\"") != std::wstring::npos) return;
    const std::wstring path = resolveTyped(shownFolder(m_dialog), typed);
    if (path.size() < MAX_PATH) return;
    const std::wstring shorter = shortForm(path);
    if (shorter.size() < path.size()) m_dialog.SetFileName(shorter.c_str());
  }

  static LRESULT CALLBACK okPressed(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR self) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
      reinterpret_cast<DialogEvents*>(self)->beforeOk();
    } else if (message == WM_NCDESTROY) {
      reinterpret_cast<DialogEvents*>(self)->m_window = nullptr;
      RemoveWindowSubclass(window, okPressed, kOkSubclass);
    }
    return DefSubclassProc(window, message, wParam, lParam);
  }

  IFileDialog& m_dialog;
  std::wstring m_replaceQuestion;
  HWND m_window = nullptr;
  std::wstring m_chosen;
};

std::wstring patternsOf(const FileFilter& filter) {
  std::wstring patterns;
  for (std::size_t i = 0; i < filter.patterns.size(); ++i) {
    if (i > 0) patterns += L';';
    patterns += toWide(filter.patterns[i]);
  }
  return patterns;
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
  // The dialogs are COM objects of a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::optional<std::wstring> chosen = run(type);
  if (SUCCEEDED(com)) CoUninitialize();
  if (!chosen || chosen->empty()) return std::nullopt;
  m_lastPath = toUtf8(*chosen);
  return m_lastPath;
}

std::optional<std::wstring> Win32FileDialog::run(DialogType type) {
  const bool open = type == DialogType::Open;
  Com<IFileDialog> dialog;
  if (FAILED(CoCreateInstance(open ? CLSID_FileOpenDialog : CLSID_FileSaveDialog, nullptr,
                              CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.putVoid()))) {
    return std::nullopt;
  }

  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Saving asks before it replaces a file, where the program words the question not with
  // FOS_OVERWRITEPROMPT: some implementations of the dialog (Wine's) look for the file in a
  // buffer of MAX_PATH characters and, on a longer path, ask about a file that is not there.
  // The events ask instead.
  const std::wstring replaceQuestion = open ? std::wstring() : toWide(m_settings.replaceQuestion);
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST;
  if (open) {
    options |= FOS_FILEMUSTEXIST;
  } else if (replaceQuestion.empty()) {
    options |= FOS_OVERWRITEPROMPT;
  } else {
    options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_OVERWRITEPROMPT);
  }
  dialog->SetOptions(options);

  std::vector<std::wstring> texts;
  texts.reserve(m_settings.filters.size() * 2);
  std::vector<COMDLG_FILTERSPEC> filters;
  for (const FileFilter& filter : m_settings.filters) {
    texts.push_back(toWide(filter.description));
    texts.push_back(patternsOf(filter));
  }
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    filters.push_back({texts[i].c_str(), texts[i + 1].c_str()});
  }
  if (!filters.empty()) {
    dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
    dialog->SetFileTypeIndex(1);
  }

  // The last path chosen opens the dialog in its folder with its name filled in; where that
  // folder has gone, the name alone is offered in the start folder.
  const std::wstring last = toWide(m_lastPath);
  const std::size_t cut = last.find_last_of(L"\\/");
  std::wstring folder;
  std::wstring name = last;
  if (cut != std::wstring::npos) {
    name = last.substr(cut + 1);
    // Some implementations of the dialog (Wine's) cannot show a folder whose path is MAX_PATH
    // long or longer; such a folder is treated as gone.
    if (cut + 1 < MAX_PATH && isFolder(last.substr(0, cut + 1))) folder = last.substr(0, cut + 1);
  }
  Com<IShellItem> folderItem;
  if (folder.empty() || FAILED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                           folderItem.putVoid()))) {
    folder = startFolder();
    if (!folder.empty()) {
      SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                  folderItem.putVoid());
    }
  }
  if (folderItem) dialog->SetFolder(folderItem.get());
  if (!name.empty()) dialog->SetFileName(name.c_str());

  DialogEvents events(*dialog.get(), replaceQuestion);
  DWORD cookie = 0;
  const bool advised = SUCCEEDED(dialog->Advise(&events, &cookie));
  const HRESULT shown = dialog->Show(m_owner ? m_owner : GetActiveWindow());
  if (advised) dialog->Unadvise(cookie);
  if (FAILED(shown)) return std::nullopt;
  if (!events.chosen().empty()) return events.chosen();
  // Without the events the dialog's own result stands.
  Com<IShellItem> result;
  if (FAILED(dialog->GetResult(result.put()))) return std::nullopt;
  return longForm(pathOf(result.get()));
}

}  // namespace velkaro
