#include "platform/qt/qt_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <utility>

#include "platform/qt/application_look.h"
#include "platform/qt/qt_text.h"

namespace velkaro {

namespace {

// The folder a dialog opens in when it has no file name yet: "~/" at the start stands for the
// home folder, and a folder that does not exist gives the home folder.
QString dialogStartFolder(std::string_view folder) {
  QString path = toQString(folder);
  if (path == u'~' || path.startsWith(QStringLiteral("~/"))) {
    path = QDir::homePath() + path.mid(1);
  }
  if (path.isEmpty() || !QDir(path).exists()) return QDir::homePath();
  return QDir::cleanPath(path);
}

// Qt's save dialog takes a name in a folder that does not exist; this one refuses it and stays
// open, as it refuses a missing file when opening.
class PathCheckingDialog : public QFileDialog {
 public:
  explicit PathCheckingDialog(bool pathMustExist) : m_pathMustExist(pathMustExist) {}

  void accept() override {
    const QString chosen = selectedFiles().value(0);
    if (m_pathMustExist && !chosen.isEmpty() && !QFileInfo(chosen).absoluteDir().exists()) {
      QMessageBox::warning(this, windowTitle(),
                           QFileInfo(chosen).absolutePath() +
                               QStringLiteral("\n路径不存在。\n请检查路径是否正确。"));
      return;
    }
    QFileDialog::accept();
  }

 private:
  bool m_pathMustExist;
};

}  // namespace

QStringList dialogNameFilters(std::string_view filter) {
  const QStringList parts = toQString(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
      patterns << pattern.trimmed();
    }
    filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return filters;
}

QtFileDialog::QtFileDialog(FileDialogSettings settings) : m_settings(std::move(settings)) {}

void QtFileDialog::setType(DialogType type) { m_type = type; }

bool QtFileDialog::show() {
  const bool save = m_type == DialogType::Save;
  const unsigned options = m_settings.options;

  PathCheckingDialog dialog((options & kPathMustExist) != 0);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setWindowIcon(programIcon());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The file type list shows the description alone, as the filter's pairs intend. Qt's dialog
  // matches the patterns without regard to case, so "*.mp3" offers SONG.MP3 too.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // "The file must exist" applies to opening only: a save dialog limited to existing files
  // could never create a new one.
  dialog.setFileMode(!save && (options & kFileMustExist) ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && (options & kOverwritePrompt)));
  // A name typed without ".mp3" is used as typed.
  dialog.setDefaultSuffix(QString());
  // Qt's dialog has no read-only check box to hide and never changes the process's current
  // folder, so kHideReadOnly and kNoChangeDir hold as they are.

  const QStringList filters = dialogNameFilters(m_settings.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
  }
  dialog.setDirectory(dialogStartFolder(m_settings.initialFolder));
  if (!m_fileName.empty()) {
    // A full path opens the dialog in its folder; where that folder has gone, the name alone
    // is offered in the start folder.
    const QString name = toQString(m_fileName);
    const QFileInfo info(name);
    dialog.selectFile(info.isAbsolute() && !info.absoluteDir().exists() ? info.fileName() : name);
  }

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
  m_fileName = toStdString(chosen.first());
  return true;
}

std::string QtFileDialog::fileName() const { return m_fileName; }

}  // namespace velkaro
