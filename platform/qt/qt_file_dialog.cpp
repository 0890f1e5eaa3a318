#include "platform/qt/qt_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "platform/qt/application_look.h"
#include "platform/qt/qt_text.h"

namespace velkaro {

namespace {

// Qt's save dialog takes a name in a folder that does not exist; this one refuses it and stays
// open, as it refuses a missing file when opening.
class PathCheckingDialog : public QFileDialog {
 public:
  explicit PathCheckingDialog(QString folderMissing) : m_folderMissing(std::move(folderMissing)) {}

  void accept() override {
    const QString chosen = selectedFiles().value(0);
    if (!chosen.isEmpty() && !QFileInfo(chosen).absoluteDir().exists()) {
      QMessageBox::warning(this, windowTitle(), QFileInfo(chosen).absolutePath() + m_folderMissing);
      return;
    }
    QFileDialog::accept();
  }

 private:
  QString m_folderMissing;
};

// Qt's list of files writes sizes and dates in the system locale ("13 Dec 2026 01:12:55",
// "83 bytes" under C.UTF-8), not in the default locale the program sets, and calls folders
// "Folder", a text Qt's Chinese translations do not have. This puts those columns in the default
// locale's words: sizes and dates through QLocale, the type of a folder (or of anything else
// that is not a file) as the MIME database names it; files already get their type from it.
class LocaleFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || !index.isValid()) {
      return QIdentityProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    // The columns of QFileSystemModel: name, size, type, date modified.
    switch (index.column()) {
      case 1:
        if (!files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
        break;
      case 2: {
        const QFileInfo info = files->fileInfo(source);
        if (!info.isFile()) return QMimeDatabase().mimeTypeForFile(info).comment();
        break;
      }
      case 3: {
        const QDateTime modified = files->lastModified(source);
        if (modified.isValid()) return QLocale().toString(modified, QLocale::ShortFormat);
        break;
      }
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// Qt's list of files gives its columns widths made for English dates and sizes in a smaller
// font: a song's size showed as "39…iB" and its date as "2026/1… 04:58". Each time a folder
// is listed, the size, type and date columns take the width of what they show and the names
// the rest; the first time, the dialog grows as far as the screen allows, so that the longest
// name shows whole too.
class ColumnFitter : public QObject {
 public:
  explicit ColumnFitter(QFileDialog& dialog) : QObject(&dialog), m_dialog(dialog) {
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!files) return;
    connect(files, &QFileSystemModel::directoryLoaded, this, [this] {
      // After the rows' sizes and dates, which come in the same turn of the event loop.
      QTimer::singleShot(0, this, [this] { fit(); });
    });
  }

 private:
  void fit() {
    auto* list = m_dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list) return;
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      header->setSectionResizeMode(column, QHeaderView::Interactive);
      list->resizeColumnToContents(column);
      others += header->sectionSize(column);
    }
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    list->resizeColumnToContents(0);
    const int wanted = header->sectionSize(0) + others;
    const int room = list->viewport()->width();
    if (!m_grown && wanted > room) {
      m_grown = true;
      const QScreen* screen = m_dialog.screen();
      const int largest = screen ? screen->availableGeometry().width() * 9 / 10 : m_dialog.width();
      m_dialog.resize(
          std::max(m_dialog.width(), std::min(largest, m_dialog.width() + wanted - room)),
          m_dialog.height());
    }
    // Other folders load too (those the path box offers); the growing waits for a list.
    if (list->model()->rowCount(list->rootIndex()) > 0) m_grown = true;
    // The names take what the other columns leave, and stretch with the dialog.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }

  QFileDialog& m_dialog;
  bool m_grown = false;
};

}  // namespace

QStringList dialogNameFilters(std::span<const FileFilter> filters) {
  QStringList names;
  for (const FileFilter& filter : filters) {
    QStringList patterns;
    for (const std::string& pattern : filter.patterns) patterns << toQString(pattern);
    names << toQString(filter.description) + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return names;
}

QString dialogStartFolder(std::string_view windowsFolder) {
  QString folder = toQString(windowsFolder);
  if (folder.size() >= 2 && folder[0].isLetter() && folder[1] == u':') folder.remove(0, 2);
  folder.replace(u'\\', u'/');
  while (folder.startsWith(u'/')) folder.remove(0, 1);
  if (!folder.isEmpty()) {
    QString inHome = QDir::cleanPath(QDir::homePath() + u'/' + folder);
    if (QDir(inHome).exists()) return inHome;
  }
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (!music.isEmpty() && QDir(music).exists()) return QDir::cleanPath(music);
  return QDir::homePath();
}

QtFileDialog::QtFileDialog(FileDialogSettings settings) : m_settings(std::move(settings)) {}

std::optional<std::string> QtFileDialog::choose(DialogType type) {
  const bool save = type == DialogType::Save;

  PathCheckingDialog dialog(toQString(m_settings.folderMissing));
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setWindowIcon(programIcon());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Dates, sizes and folder types in the program's language; the dialog owns the model.
  dialog.setProxyModel(new LocaleFileColumns);
  new ColumnFitter(dialog);
  // The file type list shows the description alone. Qt's dialog matches the patterns without
  // regard to case, so "*.mp3" offers SONG.MP3 too.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Opening takes only a file that exists; saving may name a new one but asks before it
  // replaces one that exists.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !save);
  // A name typed without ".mp3" is used as typed.
  dialog.setDefaultSuffix(QString());

  const QStringList filters = dialogNameFilters(m_settings.filters);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
  }
  dialog.setDirectory(dialogStartFolder(m_settings.initialFolder));
  if (m_lastPath) {
    // A full path opens the dialog in its folder; where that folder has gone, the name alone
    // is offered in the start folder.
    const QString last = toQString(*m_lastPath);
    const QFileInfo info(last);
    dialog.selectFile(info.absoluteDir().exists() ? last : info.fileName());
  }

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QString chosen = dialog.selectedFiles().value(0);
  if (chosen.isEmpty()) return std::nullopt;
  m_lastPath = toStdString(chosen);
  return m_lastPath;
}

void QtFileDialog::remember(const std::string& path) { m_lastPath = path; }

}  // namespace velkaro
