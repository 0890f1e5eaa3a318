// Qt's own dialogs as the program sets them up speak Chinese under any locale: the tests run
// under C.UTF-8 (main() sets it), where Qt's texts, dates, sizes and file types are English.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <optional>

#include "platform/qt/application_look.h"
#include "platform/qt/qt_file_dialog.h"
#include "platform/qt/qt_text.h"
#include "tests/qt/qt_test_support.h"
#include "window/main_window_layout.h"

namespace velkaro {
namespace {

using test::whenModal;

// A run of three or more Latin letters, other than the binary size units: "Folder", "audio",
// "bytes", "Dec", "Open", "Cancel" and every other English word Qt could show.
bool hasEnglishWord(const QString& text) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
  for (const QRegularExpressionMatch& match : word.globalMatch(text)) {
    if (!QStringList{"KiB", "MiB", "GiB", "TiB"}.contains(match.captured())) return true;
  }
  return false;
}

bool hasChinese(const QString& text) {
  for (QChar c : text) {
    if (c.script() == QChar::Script_Han) return true;
  }
  return false;
}

// Every caption a user reads on a dialog: its title, labels, buttons with their tool tips, the
// actions of its context menu and the headers of its list. Names of files and folders (the file
// name box, the folder list, the side bar) are the user's, not the dialog's, and left out.
QStringList captions(QWidget* dialog) {
  QStringList texts{dialog->windowTitle()};
  for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
  for (auto* button : dialog->findChildren<QAbstractButton*>()) {
    texts << button->text() << button->toolTip();
  }
  for (auto* action : dialog->findChildren<QAction*>()) texts << action->text();
  for (auto* header : dialog->findChildren<QHeaderView*>()) {
    QAbstractItemModel* model = header->model();
    for (int section = 0; model && section < model->columnCount(header->rootIndex()); ++section) {
      texts << model->headerData(section, header->orientation()).toString();
    }
  }
  texts.removeAll(QString());
  return texts;
}

void expectChinese(const QStringList& texts) {
  EXPECT_FALSE(texts.isEmpty());
  for (const QString& text : texts) {
    EXPECT_FALSE(hasEnglishWord(text)) << text.toStdString();
  }
}

class DialogLanguageTest : public ::testing::Test {
 protected:
  static constexpr int kName = 0, kSize = 1, kType = 2, kDate = 3;

  void SetUp() override {
    // Without this the test would prove nothing.
    ASSERT_NE(QLocale::system().language(), QLocale::Chinese) << "run under C.UTF-8";
    applyChineseToolkit(*qApp);
    ASSERT_TRUE(m_folder.isValid());
    ASSERT_TRUE(QFile::copy(VELKARO_FIXTURE_DIR "/cbr_info.mp3", path("夜曲.mp3")));
    QFile small(path("短.mp3"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    ASSERT_EQ(small.write("ID3v2"), 5);
    ASSERT_TRUE(small.flush());
    ASSERT_TRUE(small.setFileTime(m_modified, QFileDevice::FileModificationTime));
    small.close();
    ASSERT_TRUE(QDir(m_folder.path()).mkdir("子文件夹"));
    m_dialog.remember(toStdString(path("夜曲.mp3")));
  }

  QString path(const QString& name) const { return m_folder.path() + u'/' + name; }

  // The dialog's list in detail view, once it shows the folder's three entries with their types.
  static QTreeView* detailList(QFileDialog* dialog) {
    dialog->setViewMode(QFileDialog::Detail);
    auto* list = dialog->findChild<QTreeView*>("treeView");
    if (!list) return nullptr;
    (void)QTest::qWaitFor(
        [list] {
          int typed = 0;
          for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            typed +=
                !list->model()->index(row, kType, list->rootIndex()).data().toString().isEmpty();
          }
          return typed == 3;
        },
        10000);
    return list;
  }

  // What the list shows in a column for the entry of that name.
  static QString shown(QTreeView* list, const QString& name, int column) {
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
      if (model->index(row, kName, list->rootIndex()).data().toString() == name) {
        return model->index(row, column, list->rootIndex()).data().toString();
      }
    }
    return QStringLiteral("(not listed)");
  }

  QTemporaryDir m_folder;
  const QDateTime m_modified{QDate(2024, 12, 12), QTime(10, 30)};
  QtFileDialog m_dialog{songDialogSettings()};
};

TEST_F(DialogLanguageTest, FileListShowsSizesTypesAndDatesInChinese) {
  bool looked = false;
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    looked = true;
    QTreeView* list = detailList(dialog);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(shown(list, "短.mp3", kSize), "5 字节");
    EXPECT_EQ(shown(list, "短.mp3", kDate), "2024/12/12 10:30");
    for (const char* name : {"短.mp3", "夜曲.mp3", "子文件夹"}) {
      SCOPED_TRACE(name);
      const QString type = shown(list, name, kType);
      EXPECT_TRUE(hasChinese(type)) << type.toStdString();
      EXPECT_FALSE(hasEnglishWord(type)) << type.toStdString();
      EXPECT_FALSE(hasEnglishWord(shown(list, name, kSize)));
    }
    EXPECT_EQ(shown(list, "子文件夹", kSize), "");
    expectChinese(captions(dialog));
    dialog->reject();
  });
  EXPECT_EQ(m_dialog.choose(DialogType::Open), std::nullopt);
  EXPECT_TRUE(looked);
}

TEST_F(DialogLanguageTest, SaveDialogAndItsReplaceQuestionAreChinese) {
  bool asked = false;
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    expectChinese(captions(dialog));
    whenModal<QMessageBox>([&](QMessageBox* box) {
      asked = true;
      QStringList texts = captions(box);
      texts << box->text();
      expectChinese(texts);
      EXPECT_TRUE(hasChinese(box->text())) << box->text().toStdString();
      box->button(QMessageBox::No)->click();
    });
    // The dialog starts on 夜曲.mp3, which exists. QFileDialog hides its accept(); pressing Save
    // runs it.
    static_cast<QDialog*>(dialog)->accept();
    if (dialog->isVisible()) dialog->reject();
  });
  EXPECT_EQ(m_dialog.choose(DialogType::Save), std::nullopt);
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace velkaro
