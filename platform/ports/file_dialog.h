#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkaro {

enum class DialogType { Open, Save };

struct FileFilter {
  std::string description;
  std::vector<std::string> patterns;  // "*.mp3"; matched without regard to letter case
};

struct FileDialogSettings {
  std::vector<FileFilter> filters;  // the first is selected
  // Where the dialog starts while it has no file name yet, as a Windows path ("D:\\声音\\").
  // Where a platform has no drives it is the folder of that name in the user's home. Where the
  // folder does not exist the dialog starts in the user's music folder, else the home folder.
  std::string initialFolder;
  // The save dialog's answer to a name in a folder that does not exist, after the folder's path
  // (where the dialog does not say so itself).
  std::string folderMissing;
  // The save dialog's question before it replaces a file, after the file's name, where the
  // program asks it rather than the dialog (Win32). Empty, the dialog asks in its own words.
  std::string replaceQuestion;
};

// The one open/save dialog. Opening accepts only an existing file; saving accepts only a name
// in an existing folder and asks before it overwrites a file. It remembers the last path chosen
// in either type and starts with it.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Modal. The full path chosen, or nothing when the user cancelled.
  virtual std::optional<std::string> choose(DialogType type) = 0;
  // Takes a song opened another way (from the command line) as the last path chosen.
  virtual void remember(const std::string& path) = 0;
};

}  // namespace velkaro
