#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

#include "platform/ports/file_dialog.h"

namespace velkaro {

// Qt's own file dialog (not the desktop's), so that it behaves the same everywhere.
class QtFileDialog : public FileDialog {
 public:
  explicit QtFileDialog(FileDialogSettings settings);

  void setType(DialogType type) override;
  bool show() override;
  std::string fileName() const override;

 private:
  FileDialogSettings m_settings;
  DialogType m_type = DialogType::Open;
  std::string m_fileName;
};

// "description|pattern|description|pattern ..." as name filters for QFileDialog. The patterns
// of a pair may be separated by ";".
QStringList dialogNameFilters(std::string_view filter);

}  // namespace velkaro
