#pragma once

#include <string>

namespace velkaro {

enum class DialogType { Open = 0, Save = 1 };

enum DialogOption : unsigned {
  kHideReadOnly = 1u << 0,
  kOverwritePrompt = 1u << 1,
  kNoChangeDir = 1u << 2,
  kPathMustExist = 1u << 3,
  kFileMustExist = 1u << 4,
};

struct FileDialogSettings {
  std::string filter;         // "description|pattern" pairs separated by "|"
  std::string initialFolder;  // "~/" at its start stands for the user's home folder
  unsigned options;           // DialogOption bits
};

// The one open/save dialog. Its file name persists between uses: it is the dialog's initial
// file name and, when the user confirms, becomes the full path chosen.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  virtual void setType(DialogType type) = 0;
  // Modal; true when the user confirmed, false on cancel.
  virtual bool show() = 0;
  virtual std::string fileName() const = 0;
};

}  // namespace velkaro
