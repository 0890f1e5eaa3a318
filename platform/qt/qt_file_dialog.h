#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string>

#include "platform/ports/file_dialog.h"

namespace velkaro {

// Qt's own file dialog (not the desktop's), so that it behaves the same everywhere.
class QtFileDialog : public FileDialog {
 public:
  explicit QtFileDialog(FileDialogSettings settings);

  std::optional<std::string> choose(DialogType type) override;
  void remember(const std::string& path) override;

 private:
  FileDialogSettings m_settings;
  // The last path chosen in either type; the next dialog starts with it.
  std::optional<std::string> m_lastPath;
};

// The filters as QFileDialog name filters: "description (*.mp3 *.wav)".
QStringList dialogNameFilters(std::span<const FileFilter> filters);

// Where a dialog starts while it has no path yet. A Windows folder ("D:\\声音\\") stands for the
// folder of the same name in the home folder; where that does not exist, the user's music folder,
// and where that does not exist either, the home folder.
QString dialogStartFolder(std::string_view windowsFolder);

}  // namespace velkaro
